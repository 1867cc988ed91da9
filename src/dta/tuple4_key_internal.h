// The name of the comparator a key field was given, for the layout tests and
// diagnosis prints: the installed functions are wrappers of the key shape,
// so their identity is told by name.
#pragma once

#include "wv/dta_cmp.h"
#include "wv/nstr.h"
#include "wv/tuple4.h"

namespace wv::tuple4k
{

// Comparators of the key shape. The typed comparators take a 16-bit flags
// word and the string-cell compares take cells: each is reached through a
// wrapper of the key shape instead of a cast function pointer. Inline, so
// that every source of the module knows their addresses: the comparisons
// tell the common ones by address and compare their payloads in place.
template <dta_cmp_fn F>
inline int32_t wrap(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint32_t flags)
{
    return F(ctx, a, b, static_cast<uint16_t>(flags));
}
inline int32_t key_nstr_cmp(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint32_t flags)
{
    return nstr_cmp(ctx, &a->str, &b->str, static_cast<uint16_t>(flags));
}
inline int32_t key_nstr_cmp_with_blank(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                       uint32_t flags)
{
    return nstr_cmp_with_blank(ctx, &a->str, &b->str, static_cast<uint16_t>(flags));
}
inline int32_t key_nbin_cmp(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint32_t)
{
    return nbin_cmp(ctx, &a->str, &b->str);
}

// The type of a field number: the descriptor's columns, VARBINARY for the
// object id, ROWID and the extra integer's INTEGER (held here, so that a
// host that has not set up the process-wide pseudo types still gets them);
// null for any other number.
const ntype *column_type(const tuple4_desc *d, uint16_t no);

// Whether a value of code may be decoded or copied into primary field i of
// k: the node is there and its comparator reads values of code's shape in a
// node no smaller than code's (the key does not record its types).
bool field_takes(const tuple4_key *k, uint32_t i, uint16_t code);

// "" for null; "?" for a function that is none of the key comparators.
const char *cmp_name(tuple4_key_cmp_fn fn);

} // namespace wv::tuple4k
