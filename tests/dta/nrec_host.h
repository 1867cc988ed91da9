// The host's field locators as the tests play them: every ordinary column is
// found by the test parser in the record the host is given, appended columns
// past the written ones read as their defaults (copied to the scratch
// block), and the pseudo slots answer values the tests can recognise. Calls
// are counted by slot.
#pragma once

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "nrec_parser.h"
#include "wv/dta_var.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/tuple4.h"

namespace nrectest
{

struct RecordHost {
    const tuple4_desc *desc = nullptr;
    uint32_t rowinfo_len = 21;
    std::map<int, int> calls;      // by slot
    std::set<uint16_t> out_of_row; // fields the locators flag for slot 13
    int64_t rowid_slot = 0x424242;
    int64_t host64 = 0x515151;
    int32_t extra_int = 77;
    int lob_notes = 0, lob_notes2 = 0;
    bool empty_answer = false; // the locators give null
    std::string oid;           // what slot 10 gives for field number 0xfff2, when set
    // The record whose last parse is kept for the next call on the same bytes
    // and shape (kept_parse()), when set: only one whose length word names no
    // byte outside its block, as the fuzz targets' do, since the comparison
    // reads it whole.
    const uint8_t *keep_parse_of = nullptr;

    static RecordHost *&current()
    {
        static RecordHost *h = nullptr;
        return h;
    }
    RecordHost() { current() = this; }
    ~RecordHost() { current() = nullptr; }

    static uint32_t width(const ntype &t)
    {
        static const int w[] = {0, 0, 0, 1, 0, 1,  2,  4, 8,  0, 4, 8, 0,  4, 3,
                                5, 8, 0, 0, 0, 12, 24, 7, 10, 4, 8, 9, 11, 12};
        if (t.type == 0 || t.type == 17)
            return t.len;
        return t.type < 29 ? uint32_t(w[t.type]) : 0;
    }
    Shape shape() const
    {
        Shape s;
        for (uint32_t i = 0; i < desc->n_stored; i++) {
            const ntype &t = desc->flds[desc->pos_map[i]].type;
            s.widths.push_back(ntype_represent_fixed_flag_arr[t.type] ? int(width(t)) : -1);
        }
        s.trx = desc->trx_trailer;
        s.rowid_not_stored = desc->trx_trailer && desc->rowid_not_stored;
        s.extra = desc->trx_trailer && desc->extra_value;
        s.empty_rb = desc->empty_rollback;
        s.object = desc->object_table && desc->trx_trailer;
        s.oid_not_stored = desc->oid_not_stored;
        s.rowinfo_len = rowinfo_len;
        return s;
    }
    // The record as the parser reads it: parsed anew, but for keep_parse_of,
    // whose last parse is kept for the next call on the same bytes and shape
    // (the readers ask for one field at a time, and a record of many fields
    // parsed anew for each is slow).
    Parsed parse_of(const uint8_t *rec) const { return parse(rec, nrec_get_len(rec), shape()); }
    bool keeps(const uint8_t *rec) const
    {
        return keep_parse_of != nullptr && rec == keep_parse_of;
    }
    const Parsed &kept_parse(const uint8_t *rec)
    {
        const size_t n = nrec_get_len(rec);
        Shape s = shape();
        if (!memo_ || memo_rec_.size() != n || memcmp(memo_rec_.data(), rec, n) != 0 ||
            !same_shape(memo_shape_, s)) {
            memo_parsed_ = parse(rec, n, s);
            memo_rec_.assign(rec, rec + n);
            memo_shape_ = std::move(s);
            memo_ = true;
        }
        return memo_parsed_;
    }
    static bool same_shape(const Shape &a, const Shape &b)
    {
        return a.widths == b.widths && a.trx == b.trx && a.rowid_not_stored == b.rowid_not_stored &&
               a.extra == b.extra && a.empty_rb == b.empty_rb && a.object == b.object &&
               a.oid_not_stored == b.oid_not_stored && a.rowinfo_len == b.rowinfo_len;
    }
    // The field's bytes and length (0xFFFE NULL); null for a record the
    // parser refuses.
    const uint8_t *locate(const uint8_t *rec, uint16_t f, void *scratch, int16_t *len,
                          uint16_t *off)
    {
        if (empty_answer)
            return nullptr;
        if (f == 0xfff2 && !oid.empty()) {
            memcpy(scratch, oid.data(), oid.size());
            *len = int16_t(oid.size());
            return static_cast<uint8_t *>(scratch);
        }
        Parsed fresh;
        const Parsed &p = keeps(rec) ? kept_parse(rec) : (fresh = parse_of(rec));
        if (!p.err.empty() || f >= desc->n_flds)
            return nullptr;
        const tuple4_fld_desc &c = desc->flds[f];
        const Field *fld = nullptr;
        if (c.rec_pos < desc->n_stored) {
            fld = &p.main[c.rec_pos];
        } else {
            uint32_t k = f - desc->n_stored;
            if (k < p.app.size())
                fld = &p.app[k];
        }
        if (fld == nullptr) { // left out: the column default
            if (c.dflt_len == -2) {
                *len = int16_t(0xFFFE);
                return static_cast<uint8_t *>(scratch);
            }
            memcpy(scratch, c.dflt, size_t(c.dflt_len));
            *len = c.dflt_len;
            return static_cast<uint8_t *>(scratch);
        }
        if (off != nullptr)
            *off = uint16_t(fld->off);
        if (fld->state == 3) {
            *len = int16_t(0xFFFE);
            return rec + fld->off;
        }
        *len = int16_t(fld->bytes.size());
        return rec + fld->off;
    }

    static void install()
    {
        global_dta_hook.fld_get = &slot0;
        global_dta_hook.rowid_get = &slot2;
        global_dta_hook.trx_pseudo = &slot3;
        global_dta_hook.trx_pseudo_no_trail = &slot4;
        global_dta_hook.pseudo_ver = &slot7;
        global_dta_hook.lob_read_note = &slot9;
        global_dta_hook.fld_get_fixed = &slot10;
        global_dta_hook.fld_scan = &slot11;
        global_dta_hook.fld_scan_pos = &slot12;
        global_dta_hook.fld_reform = &slot13;
        global_dta_hook.rec_extra = &slot18;
        global_dta_hook.lob_read_note2 = &slot26;
        global_dta_hook.fld_get_var = &slot27;
        global_dta_hook.oid_off = &slot28;
        global_dta_hook.rowinfo_off = &slot29;
    }

  private:
    bool memo_ = false;
    std::vector<uint8_t> memo_rec_;
    Shape memo_shape_;
    Parsed memo_parsed_;

    static RecordHost &h() { return *current(); }
    static const uint8_t *slot0(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *scratch,
                                int16_t *len)
    {
        h().calls[0]++;
        return h().locate(rec, f, scratch, len, nullptr);
    }
    static int64_t slot2(const uint8_t *, int64_t, int64_t, int64_t)
    {
        h().calls[2]++;
        return h().rowid_slot;
    }
    static int64_t slot3(const uint8_t *, void *, int64_t, int64_t)
    {
        h().calls[3]++;
        return h().host64;
    }
    static int64_t slot4(const uint8_t *, void *, int64_t, int64_t)
    {
        h().calls[4]++;
        return h().host64 + 1;
    }
    static int32_t slot7(sess_ctx *, int32_t, rt_memobj *, uint16_t code, const uint8_t *,
                         void *dst)
    {
        h().calls[7]++;
        if (code == 0xfff6)
            return 0; // the preset "N" stays
        auto *v = static_cast<dop_data *>(dst);
        v->i4.flag = 1;
        v->i4.v = code;
        return 0;
    }
    static void slot9(const uint8_t *, uint32_t, void *, const uint8_t *, void *)
    {
        h().lob_notes++;
    }
    static const uint8_t *slot10(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *scratch,
                                 int16_t *len, int16_t *oor)
    {
        h().calls[10]++;
        *oor = h().out_of_row.count(f) ? 1 : 0;
        return h().locate(rec, f, scratch, len, nullptr);
    }
    static const uint8_t *slot11(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *scratch,
                                 uint16_t *off, int16_t *len, int16_t *len2, int16_t *oor)
    {
        h().calls[11]++;
        *oor = h().out_of_row.count(f) ? 1 : 0;
        const uint8_t *p = h().locate(rec, f, scratch, len, off);
        *len2 = *len;
        return p;
    }
    static const uint8_t *slot12(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *scratch,
                                 uint16_t *off, int16_t *len, int16_t *len2, int16_t *oor, uint16_t,
                                 uint16_t, uint16_t)
    {
        h().calls[12]++;
        *oor = h().out_of_row.count(f) ? 1 : 0;
        const uint8_t *p = h().locate(rec, f, scratch, len, off);
        *len2 = *len;
        return p;
    }
    // Out-of-row fields are stored reversed.
    static int32_t slot13(sess_ctx *, uint8_t *dst, uint32_t, const uint8_t *fld, uint32_t len,
                          uint16_t *out, void *)
    {
        h().calls[13]++;
        for (uint32_t i = 0; i < len; i++)
            dst[i] = fld[len - 1 - i];
        *out = uint16_t(len);
        return 0;
    }
    static int32_t slot18(void *, const uint8_t *, int64_t)
    {
        h().calls[18]++;
        return h().extra_int;
    }
    static void slot26(sess_ctx *, void *, uint16_t) { h().lob_notes2++; }
    static const uint8_t *slot27(sess_ctx *, void *, const uint8_t *rec, uint16_t f, uint16_t,
                                 int16_t *len, int16_t *oor)
    {
        h().calls[27]++;
        *oor = 0;
        static uint8_t scratch[64];
        return h().locate(rec, f, scratch, len, nullptr);
    }
    static uint32_t slot28(void *, const uint8_t *rec, int64_t)
    {
        h().calls[28]++;
        return h().keeps(rec) ? h().kept_parse(rec).oid_off : h().parse_of(rec).oid_off;
    }
    static uint32_t slot29(void *, const uint8_t *rec, int64_t)
    {
        h().calls[29]++;
        return h().keeps(rec) ? h().kept_parse(rec).rowinfo_off : h().parse_of(rec).rowinfo_off;
    }
};

} // namespace nrectest
