// Descriptors and tuples for the tuple and record tests: a table built from
// column types, values set by kind, and the record shape the test parser
// reads.
#pragma once

#include <string>
#include <vector>

#include "dta_support.h"
#include "nrec_parser.h"
#include "wv/dop_life.h"
#include "wv/nrec.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/tuple4.h"

namespace tupletest
{

using dtatest::Session;
using dtatest::Tracker;

// Builds a column type from its code, declared length and precision. The other members of ntype
// are zeroed by the value-initialisation, so only these three fields ever differ between calls.
inline ntype ty(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// Owns the field descriptors and the position map, and keeps a tuple4_desc whose flds and pos_map
// point into those two vectors. After anything changes the size of either vector, call fix()
// before d is used again. A copied Table keeps pointers into the source's arrays until fix() runs
// on the copy.
struct Table {
    std::vector<tuple4_fld_desc> flds;
    std::vector<uint16_t> pos;
    tuple4_desc d{};

    // A stored value of 0xFFFF, the default, marks every column as stored. Any other value becomes
    // n_stored as given. For example, Table({ty(7), ty(7), ty(7), ty(7), ty(7)}, 1) gives n_flds 5
    // and n_stored 1. The position map and each rec_pos are both the identity, so position i is
    // column i.
    explicit Table(std::vector<ntype> types, uint32_t stored = 0xFFFF)
    {
        for (const ntype &t : types) {
            tuple4_fld_desc f{};
            f.type = t;
            f.dflt_len = -2;
            // 0xFFFF is the no-fixed-offset mark that fixed_offsets() also uses. Every column
            // keeps it until fixed_offsets() is called.
            f.fixed_off = 0xFFFF;
            flds.push_back(f);
        }
        for (uint16_t i = 0; i < flds.size(); i++)
            pos.push_back(i);
        for (uint16_t i = 0; i < flds.size(); i++)
            flds[i].rec_pos = i;
        d.n_flds = static_cast<uint16_t>(flds.size());
        d.n_stored = static_cast<uint16_t>(stored == 0xFFFF ? flds.size() : stored);
        fix();
    }
    // The arrays move when the vectors grow: point the descriptor at them.
    void fix()
    {
        d.flds = flds.data();
        d.pos_map = pos.data();
    }
    // Fixed offsets where every earlier stored column is fixed.
    void fixed_offsets()
    {
        // The running offset turns into 0xFFFF at the first column whose type is not fixed, and it
        // stays that way for every later column. Widths 4, 4, then a variable type, then 4 give
        // offsets 0, 4, 0xFFFF, 0xFFFF. The loop walks flds directly in index order, not through
        // pos.
        uint32_t off = 0;
        for (uint16_t i = 0; i < d.n_stored; i++) {
            const uint16_t c = flds[i].type.type;
            if (off == 0xFFFF || !ntype_represent_fixed_flag_arr[c])
                off = 0xFFFF;
            flds[i].fixed_off = static_cast<uint16_t>(off);
            if (off != 0xFFFF)
                off += width(flds[i].type);
        }
    }
    // Byte width of a fixed-representation type. Codes 0 and 17 take the declared len, and any
    // code missing from the switch gives 0.
    static uint32_t width(const ntype &t)
    {
        switch (t.type) {
        case 0:
        case 17:
            return t.len;
        case 3:
        case 5:
            return 1;
        case 6:
            return 2;
        case 7:
        case 10:
        case 13:
        case 24:
            return 4;
        case 8:
        case 11:
        case 16:
        case 25:
            return 8;
        case 14:
            return 3;
        case 15:
            return 5;
        case 20:
        case 28:
            return 12;
        case 21:
            return 24;
        case 22:
            return 7;
        case 23:
            return 10;
        case 26:
            return 9;
        case 27:
            return 11;
        default:
            return 0;
        }
    }
    // Builds the record shape the test parser reads. Stored positions are walked through the
    // position map. Each one gets its fixed width, or -1 when the type is not fixed.
    nrectest::Shape shape(uint32_t rowinfo_len = 0) const
    {
        nrectest::Shape s;
        for (uint32_t i = 0; i < d.n_stored; i++) {
            const ntype &t = flds[pos[i]].type;
            s.widths.push_back(ntype_represent_fixed_flag_arr[t.type] ? int(width(t)) : -1);
        }
        s.trx = d.trx_trailer;
        // The rowid-not-stored, extra-value and object flags count only when the descriptor has
        // the trx trailer. empty_rollback and oid_not_stored are copied whatever the trailer flag
        // is.
        s.rowid_not_stored = d.trx_trailer && d.rowid_not_stored;
        s.extra = d.trx_trailer && d.extra_value;
        s.empty_rb = d.empty_rollback;
        s.object = d.object_table && d.trx_trailer;
        s.oid_not_stored = d.oid_not_stored;
        s.rowinfo_len = rowinfo_len;
        return s;
    }
};

// Value setters on a tuple's node.
inline void set_int(dop_data *v, int32_t x)
{
    // The flag is set to VALUE first so that the node reads as non-NULL. The value is then written
    // into the node's four-byte integer member.
    v->i4.flag = DOP_FLAG_VALUE;
    v->i4.v = x;
}
inline void set_big(dop_data *v, int64_t x)
{
    v->i8.flag = DOP_FLAG_VALUE;
    v->i8.v = x;
}
inline void set_str(Session &s, Tracker &m, dop_data *v, const std::string &x)
{
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed assignment.
    ASSERT_EQ(nstr_assign_const_ex(s.get(), m.mo(), &v->str, uint32_t(x.size()), x.data()), 0);
}
inline void set_null(dop_data *v)
{
    // Only the shared flag changes, and whatever payload the node held stays in place.
    v->flag = DOP_FLAG_NULL;
}
inline void set_dec(dop_data *v, const char *text)
{
    v->dec.flag = DOP_FLAG_VALUE;
    // xdec_from_char parses the decimal text into the node. A text it rejects fails the assertion,
    // and as in set_str that returns only from this helper.
    ASSERT_EQ(xdec_from_char(&v->dec.v, text, uint32_t(strlen(text))), 0);
}

inline tuple4_trx_cell *trx(tuple4 *t)
{
    // The tests read the trailer cell from the second-to-last value position and the rowid from
    // the last. This only makes sense for tuples whose descriptor sets trx_trailer.
    return reinterpret_cast<tuple4_trx_cell *>(t->values[t->n_values - 2]);
}
inline dop_rowid *rowid(tuple4 *t)
{
    return &t->values[t->n_values - 1]->rowid;
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> v)
{
    // Each int is narrowed to uint8_t, so values outside 0..255 wrap modulo 256.
    std::vector<uint8_t> b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

} // namespace tupletest
