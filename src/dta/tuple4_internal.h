// What the tuple, record and fill-info sources share: memory through the
// caller's memory object, pushes, type classes and the record frame's
// numbers.
#pragma once

#include <stdint.h>
#include <string.h>

#include "wv/dop_data.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/tuple4.h"
#include "wv/wverr.h"

namespace wv::tuple4i
{

constexpr int32_t kNoMemory = -503;
constexpr uint8_t kPushKind = WVERR_TYPE_WV;
constexpr uint32_t kNullLen = 0xFFFFFFFFu;
constexpr uint32_t kScratch = 33023; // the locators' scratch capacity

inline int32_t push(sess_ctx *ctx, int32_t code, const char *fn)
{
    if (ctx != nullptr)
        wverr_stk_push(ctx, code, fn, kPushKind);
    return code;
}

inline void *alloc(sess_ctx *ctx, rt_memobj *m, uint64_t len, uint32_t line)
{
    if (m == nullptr || m->alloc == nullptr || len == 0)
        return nullptr;
    return m->alloc(ctx, m->src, len, "dta/tuple4", line);
}

inline void give_back(sess_ctx *ctx, rt_memobj *m, void *p)
{
    if (p != nullptr && m != nullptr && m->src != nullptr && m->free != nullptr)
        m->free(ctx, m->src, p);
}

inline bool is_str(uint16_t code)
{
    return code < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[code] != 0;
}
inline bool is_fixed(uint16_t code)
{
    return code < NTYPE_FLAG_ARR_LEN && ntype_represent_fixed_flag_arr[code] != 0;
}
inline bool is_lob(uint16_t code)
{
    return code == NTYPE_BLOB || code == NTYPE_TEXT;
}
inline bool is_fback(uint32_t n)
{
    return n >= TUPLE4_FLD_FBACK_FIRST && n <= TUPLE4_FLD_FBACK_LAST;
}
inline bool is_int30(uint32_t n)
{
    return n >= TUPLE4_FLD_INT30_FIRST && n <= TUPLE4_FLD_INT30_LAST;
}
// Pseudo entries that are plain nodes (no string cell).
inline bool is_plain_pseudo(uint32_t n)
{
    return (n >= TUPLE4_FLD_INT30_FIRST && n <= TUPLE4_FLD_HOST64) ||
           (n >= TUPLE4_FLD_EXTRA && n <= TUPLE4_FLD_ROWID);
}

inline void cell_empty(nstr *c, uint32_t flag)
{
    c->flag = flag;
    c->len = 0;
    c->n_blank = 0;
    c->borrow = 0;
    c->data = c->buf;
    c->memobj = nullptr;
}

inline uint32_t round8(uint32_t n)
{
    return (n + 7u) & ~7u;
}

// The width of a fixed-width type in the record.
uint32_t fixed_width(const ntype *t);
// The node a column's value takes in a tuple block (at least a flag word).
uint32_t col_node_size(uint16_t code);
// Node sizes of the seven version columns, by 0xfffc minus the number.
uint32_t fback_node_size(uint32_t number);
// Value count of a descriptor's tuples and the positions of the object part.
uint32_t value_count(const tuple4_desc *d);
inline bool object_part(const tuple4_desc *d)
{
    return d->object_table != 0 && d->trx_trailer != 0;
}

// The manual-cipher type: VARBINARY of 32767.
const ntype &manual_type();

// The record length limit a writer works to.
inline uint32_t rec_limit(const tuple4_desc *d)
{
    return d->max_rec_len != 0 ? d->max_rec_len : NREC_LEN_MAX;
}

// The most a column cipher adds to a value.
constexpr uint32_t kCipherGrowth = 324;
// The encrypted size of a value of plain_len bytes (LOB values by their
// locator); kNullLen when the column's cipher gives none.
uint32_t cipher_size(const tuple4_fld_desc *col, const ntype *t, uint32_t plain_len,
                     const dop_data *value);
// The bytes a NULL of a fixed-width encrypted column reserves: the stored
// size of its width; kNullLen when the cipher gives none.
uint32_t cipher_width(const tuple4_fld_desc *col, uint32_t width);
// Enciphers the field form plain (len bytes) of an encrypted column's value
// into dst (room bytes). The stored size is had first and checked against
// the cipher's growth and the room, so that the cipher never writes past
// either. 0, NREC_EC_ENCRYPT or NREC_EC_TOO_LONG; nothing pushed.
int32_t encipher_field(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const dop_data *v,
                       const uint8_t *plain, uint32_t len, uint8_t *dst, uint32_t room,
                       uint32_t *out);

inline void put_le48(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 6; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t get_le48(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 6; i++)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

} // namespace wv::tuple4i
