// Sameness, assignment and cast rules of type descriptors.
#include <math.h>
#include <strings.h>
#include <string.h>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/ntype_alg.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"

namespace
{

// ntype_get_array_element_ntype returns this when the level count is 0 or above kChainMax, or when
// a level is not an array.
constexpr int32_t kBadLevel = -2004;
// Host chains (parents, super types, nested arrays) are walked at most this
// far: a cycle in a host's description must not hang the compiler.
constexpr uint32_t kChainMax = 4096;

// Maps a bool onto the 1 or 0 that every exported rule returns.
int32_t yes(bool v)
{
    return v ? 1 : 0;
}

// Any code up to and including NTYPE_VARCHAR counts as character here.
bool is_char(uint16_t c)
{
    return c <= NTYPE_VARCHAR;
}
bool is_dec(uint16_t c)
{
    return c == NTYPE_DEC || c == NTYPE_DEC4 || c == NTYPE_DEC8;
}
// Families of codes that sameness treats alike: CHAR, binary, held as
// 32-bit integers, DEC forms, TIMESTAMP forms, DATETIME WITH TIME ZONE
// forms. One lookup instead of a search per family.
enum Family : uint8_t { kNone, kChar, kBin, kInt32, kDecF, kTs, kTsTz };
// Codes in one family compare as same in ntype_is_same_ex and ntype_is_same_low even when the
// codes differ. kNone means only identical codes match. For example, 9 and 24 are both kDecF, so
// ntype_is_same_ex(9, 24) is 1, while 9 against 16 is 0.
constexpr uint8_t family_of(uint16_t c)
{
    switch (c) {
    case 0:
    case 1:
    case 2:
        return kChar;
    case 17:
    case 18:
        return kBin;
    case 3:
    case 5:
    case 6:
    case 7:
        return kInt32;
    case 9:
    case 24:
    case 25:
        return kDecF;
    case 16:
    case 26:
        return kTs;
    case 23:
    case 27:
        return kTsTz;
    default:
        return kNone;
    }
}
uint8_t family(uint16_t c)
{
    return family_of(c);
}

// Only this exact VARCHAR shape, len 512 with prec 6, marks a BFILE. Any other VARCHAR is plain
// character.
bool is_bfile(const ntype *t)
{
    return t->type == NTYPE_VARCHAR && t->len == 512 && t->prec == 6;
}
bool is_object(const ntype *t)
{
    return t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_BLOB_OBJECT;
}
const ntype_class_desc *cls(const ntype *t)
{
    return static_cast<const ntype_class_desc *>(t->desc);
}
uint32_t cls_id(const ntype_class_desc *c)
{
    return static_cast<uint32_t>(c->head.kind);
}
// Any code other than CLASS gives null, so class_is and cltn_of answer false or null for it.
const ntype_class_desc *class_of(const ntype *t)
{
    return t->type == NTYPE_CLASS ? cls(t) : nullptr;
}
bool class_is(const ntype *t, uint32_t id)
{
    const ntype_class_desc *c = class_of(t);
    return c != nullptr && cls_id(c) == id;
}
const ntype_cltn_part *cltn_of(const ntype *t)
{
    const ntype_class_desc *c = class_of(t);
    return c != nullptr && cls_id(c) == NTYPE_CLSID_COLLECTION ? c->cltn : nullptr;
}

// -1 means no hook or no descriptor. The rules read -1 as "no property", which is why
// object_is_same refuses to match two absent properties.
int64_t class_prop(const ntype_class_desc *c, int32_t code)
{
    dta_class_prop_fn f = global_dta_hook.class_prop;
    if (f == nullptr || c == nullptr)
        return -1; // no property, as the rules read an empty slot
    return f(const_cast<ntype_class_desc *>(c), code, nullptr);
}

// The element of one array level. Arrays made by the setter carry the
// element in the descriptor itself; host-built ones in their description.
bool array_elem(const ntype *arr, ntype *out)
{
    if (arr->type != NTYPE_ARR && arr->type != NTYPE_SARR)
        return false;
    // In a packed array, desc holds a 32-bit word instead of a pointer: the high 16 bits are the
    // element's len and the low 16 bits its prec, while the element's code sits in the array's
    // prec. The word 0x00140002 gives len 20 and prec 2.
    if (arr->type == NTYPE_ARR && arr->aux == NTYPE_ARR_AUX_PACKED) {
        uint32_t w = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arr->desc));
        *out = ntype{};
        out->type = arr->prec;
        out->len = static_cast<uint16_t>(w >> 16);
        out->prec = static_cast<uint16_t>(w & 0xFFFF);
        if (out->type == NTYPE_ARR) {
            // A nested array lost its own description in the word; what is
            // left, its element's code in prec, still answers the next level.
            out->aux = NTYPE_ARR_AUX_PACKED;
        }
        return true;
    }
    // Here desc points directly at the element's class descriptor. The element gets the CLASS
    // code, with len and prec zero.
    if (arr->type == NTYPE_ARR && arr->aux == NTYPE_ARR_AUX_CLASS_ELEM) {
        *out = ntype{};
        out->type = NTYPE_CLASS;
        out->desc = arr->desc;
        return true;
    }
    // Every other array has an ntype_array_desc in desc. A null description has no element, so
    // dimension and level walks stop here.
    const auto *d = static_cast<const ntype_array_desc *>(arr->desc);
    if (d == nullptr)
        return false;
    *out = d->elem;
    return true;
}

const ntype_array_desc *host_array(const ntype *arr)
{
    // Packed and class-element arrays use desc for something other than an ntype_array_desc, so
    // they get null rather than a misread description.
    if (arr->type == NTYPE_SARR || (arr->type == NTYPE_ARR && arr->aux != NTYPE_ARR_AUX_PACKED &&
                                    arr->aux != NTYPE_ARR_AUX_CLASS_ELEM))
        return static_cast<const ntype_array_desc *>(arr->desc);
    return nullptr;
}

const ntype_field_list *fields_of(const void *record)
{
    const auto *r = static_cast<const ntype_record_desc *>(record);
    return r != nullptr ? r->fields : nullptr;
}

// The row description of a cursor class descriptor.
const ntype_record_desc *cursor_row(const ntype *t)
{
    // A cursor class keeps its row description's address in aux rather than desc, widened through
    // uintptr_t.
    return reinterpret_cast<const ntype_record_desc *>(static_cast<uintptr_t>(t->aux));
}

bool names_equal(const char *a, const char *b)
{
    // Two null names are equal, one null name is not. Case sensitivity is read from the global
    // parameter on every call: the value 1 means exact comparison, any other value ignores case.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (wv::dl::para_get(nullptr, wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE) == 1)
        return strcmp(a, b) == 0;
    return strcasecmp(a, b) == 0;
}

// Two objects in BLOBs (class ids in ext).
int32_t object_is_same(const ntype *a, const ntype *b)
{
    // With the same class id, non-collection objects are same at once. Collections are same when
    // they share a descriptor, or when both report the same collection property and it is not -1.
    if (a->ext == b->ext) {
        if (a->ext != NTYPE_CLSID_COLLECTION)
            return 1;
        if (a->desc != nullptr && a->desc == b->desc)
            return 1;
        int64_t pa = class_prop(cls(a), NTYPE_CLS_PROP_CLTN);
        int64_t pb = class_prop(cls(b), NTYPE_CLS_PROP_CLTN);
        return yes(pa != -1 && pa == pb);
    }
    // With different ids, only a collection can match another object: its collection property must
    // equal the other side's class id. Without the class_prop hook, this never matches.
    if (global_dta_hook.class_prop == nullptr)
        return 0;
    if (a->ext == NTYPE_CLSID_COLLECTION)
        return yes(class_prop(cls(a), NTYPE_CLS_PROP_CLTN) == static_cast<int64_t>(b->ext));
    if (b->ext == NTYPE_CLSID_COLLECTION)
        return yes(class_prop(cls(b), NTYPE_CLS_PROP_CLTN) == static_cast<int64_t>(a->ext));
    return 0;
}

bool either_ancestor(const ntype_class_desc *x, const ntype_class_desc *y)
{
    // True when either class is an ancestor of the other. A null on either side gives false.
    return x != nullptr && y != nullptr &&
           (ntype_cls_is_super_cls(x, y) != 0 || ntype_cls_is_super_cls(y, x) != 0);
}

bool same_cltn_objects(sess_ctx *ctx, const ntype_class_desc *x, const ntype_class_desc *y)
{
    return x != nullptr && y != nullptr && ntype_cltn_is_same(ctx, x, y) != 0;
}

// Step 6: an object target, a CLASS source.
int32_t cast_class_to_object(sess_ctx *ctx, const ntype *t, const ntype *s)
{
    // Class ids 6 to 8 need an exact id match. Other classes also accept an ancestor link in
    // either direction. A collection source needs a collection target with a descriptor that holds
    // the same collection.
    const ntype_class_desc *sc = cls(s);
    if (sc == nullptr)
        return 0;
    uint32_t sid = cls_id(sc);
    if (sid == NTYPE_CLSID_COLLECTION)
        return yes(t->ext == NTYPE_CLSID_COLLECTION && t->desc != nullptr &&
                   same_cltn_objects(ctx, cls(t), sc));
    if (t->ext >= 6 && t->ext <= 8)
        return yes(t->ext == sid);
    return yes(t->ext == sid || either_ancestor(cls(t), sc));
}

// Step 7: a CLASS target, an object source.
int32_t cast_object_to_class(sess_ctx *ctx, const ntype *t, const ntype *s, int32_t object_mode)
{
    const ntype_class_desc *tc = cls(t);
    if (tc == nullptr)
        return 0;
    uint32_t tid = cls_id(tc);
    if (tid == NTYPE_CLSID_COLLECTION)
        return yes(s->ext == NTYPE_CLSID_COLLECTION && s->desc != nullptr &&
                   same_cltn_objects(ctx, tc, cls(s)));
    // Unlike the opposite direction, an ancestor link counts here only when the target is the
    // source's ancestor. The reverse link is allowed only in object_mode 1, and the two geo class
    // ids get their own pairings after that.
    if (s->ext >= 6 && s->ext <= 8)
        return yes(s->ext == tid);
    if (s->ext == tid)
        return 1;
    const ntype_class_desc *sc = cls(s);
    if (sc != nullptr && ntype_cls_is_super_cls(tc, sc) != 0)
        return 1;
    if (object_mode == 1 && sc != nullptr && ntype_cls_is_super_cls(sc, tc) != 0)
        return 1;
    if (tid == NTYPE_CLSID_GEO2_FIRST)
        return yes(s->ext == NTYPE_CLSID_GEO2_GEOGRAPHY);
    if (tid == NTYPE_CLSID_GEO2_GEOGRAPHY)
        return ntype_is_geo2_geometry_blob(s);
    return 0;
}

} // namespace

// Both tables start from the same list. ntype_cast_map is writable and is the one
// ntype_check_cast_ex reads, so entries changed at run time take effect while ntype_cast_map_org
// keeps the built-in values.
const int32_t ntype_cast_map_org[NTYPE_CAST_CODES][NTYPE_CAST_CODES] = {
#include "ntype_cast_map.inc"
};

int32_t ntype_cast_map[NTYPE_CAST_CODES][NTYPE_CAST_CODES] = {
#include "ntype_cast_map.inc"
};

WV_EXPORT int32_t ntype_is_same_ex(uint16_t a, uint16_t b)
{
    // UNKNOWN matches anything. Identical ARR or SARR codes are not enough, because arrays need
    // their descriptions compared. Different codes match only within one family.
    if (a == NTYPE_UNKNOWN || b == NTYPE_UNKNOWN)
        return 1;
    if (a == b)
        return yes(a != NTYPE_ARR && a != NTYPE_SARR);
    return yes(family(a) != kNone && family(a) == family(b));
}

WV_EXPORT int32_t ntype_char_is_same(uint16_t a, uint16_t b)
{
    // All character codes are same unless either blank-pad mode is 1. In that case VARCHAR matches
    // only VARCHAR: for example, mode 1 with VARCHAR against code 0 gives 0.
    if (global_dta_var.blank_pad_mode == 1 || global_dta_var.blank_pad_mode2 == 1) {
        if (a == NTYPE_VARCHAR || b == NTYPE_VARCHAR)
            return yes(a == b);
    }
    return 1;
}

// Returns 0 when *same already holds the answer, and 1 when the caller must run the full
// ntype_is_same. Only a's code is read, so callers check first that both codes are equal.
WV_EXPORT int32_t ntype_check_if_neccessary(const ntype *a, const ntype *b, int32_t *same)
{
    *same = 1;
    const bool len_eq = a->len == b->len;
    const bool both_eq = len_eq && a->prec == b->prec;
    switch (a->type) {
    case 0:
    case 1:
    case 17:
    case 18:
    // For these codes, equal length alone decides.
    case 19:
        *same = yes(len_eq);
        return 0;
    case 2:
        if (len_eq)
            return 1; // a BFILE must be told apart
        *same = 0;
        // Code 2 with different lengths is settled as not same without a full comparison.
        return 0;
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
    case 28:
        // For these codes, the code alone decides, so same stays 1.
        return 0;
    case 9:
    case 24:
    case 25:
        *same = yes(both_eq);
        return 0;
    case 12:
        if (!both_eq) {
            *same = 0;
            return 0;
        }
        // With equal len and prec, only object BLOBs need the full check, because their class ids
        // still differ.
        return yes(a->prec == NTYPE_PREC_BLOB_OBJECT);
    case 15:
    case 16:
    case 20:
    case 21:
    case 22:
    case 23:
    case 26:
    // For these codes, precision decides and length is ignored.
    case 27:
        *same = yes(a->prec == b->prec);
        return 0;
    case NTYPE_ARR:
    case NTYPE_CLASS:
    case NTYPE_RECORD:
    case NTYPE_SARR:
        return 1;
    default:
        // For codes not listed, equal len and prec sends the pair to the full comparison. Anything
        // else is not same.
        if (both_eq)
            return 1;
        *same = 0;
        return 0;
    }
}

WV_EXPORT int32_t ntype_is_same(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    return ntype_is_same_low(ctx, a, b, 1);
}

WV_EXPORT int32_t ntype_is_same_low(sess_ctx *ctx, const ntype *a, const ntype *b, int32_t loose)
{
    // loose nonzero lets any two character codes match, and also TIMESTAMP codes of one family.
    // With loose 0, character pairs go through ntype_char_is_same and differing TIMESTAMP codes
    // fail: 16 against 26 gives 0 strict and 1 loose.
    const uint16_t ca = a->type, cb = b->type;
    if (ca == NTYPE_UNKNOWN || cb == NTYPE_UNKNOWN)
        return 1;
    if (ca != cb) {
        const uint8_t fa = family(ca);
        if (fa == kNone || fa != family(cb))
            return 0;
        if (fa == kChar) {
            // A BFILE matches only a BFILE, even within the character family.
            if (is_bfile(a) || is_bfile(b))
                return 0;
            return loose != 0 ? 1 : ntype_char_is_same(ca, cb);
        }
        if (fa == kTs || fa == kTsTz)
            return yes(loose != 0);
        return 1;
    }
    switch (ca) {
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT:
        return yes(a->prec == b->prec);
    case NTYPE_VARCHAR:
        return yes(is_bfile(a) == is_bfile(b));
    case NTYPE_BLOB:
        if (a->prec != b->prec)
            return 0;
        if (a->prec != NTYPE_PREC_BLOB_OBJECT)
            return 1;
        return object_is_same(a, b);
    // Arrays sharing desc and aux are same. Otherwise they need equal nesting depth and
    // first-level elements that are same; the element check recurses loosely through
    // ntype_is_same.
    case NTYPE_ARR: {
        if (a->desc == b->desc && a->aux == b->aux)
            return 1;
        if (ntype_get_array_dimension(a) != ntype_get_array_dimension(b))
            return 0;
        ntype ea, eb;
        if (!array_elem(a, &ea) || !array_elem(b, &eb))
            return 0;
        return ntype_is_same(ctx, &ea, &eb);
    }
    case NTYPE_CLASS: {
        const ntype_class_desc *x = cls(a), *y = cls(b);
        if (x == nullptr || y == nullptr)
            return yes(x == y);
        if (cls_id(x) != cls_id(y))
            return 0;
        // When the class_get hook returns this very descriptor for the id, the two are compared by
        // their cursor rows. Collections are compared by element and kind. Any other pair with
        // equal ids is same.
        dta_class_get_fn get = global_dta_hook.class_get;
        if (get != nullptr && get(cls_id(x), ctx, nullptr) == x)
            return ntype_csr_is_same(ctx, a, b);
        if (cls_id(x) == NTYPE_CLSID_COLLECTION)
            return ntype_cltn_is_same(ctx, x, y);
        return 1;
    }
    case NTYPE_RECORD:
        if (a->desc == b->desc)
            return 1;
        return ntype_fields_is_same(ctx, fields_of(a->desc), fields_of(b->desc));
    case NTYPE_SARR: {
        if (a->desc == b->desc)
            return 1;
        // SARR needs a host description on both sides, equal element counts and same elements. A
        // setter-made description on either side fails.
        const ntype_array_desc *x = host_array(a), *y = host_array(b);
        if (x == nullptr || y == nullptr)
            return 0;
        return yes(x->count == y->count && ntype_is_same(ctx, &x->elem, &y->elem) != 0);
    }
    default:
        return 1;
    }
}

WV_EXPORT int32_t ntype_is_same_complete(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    if (a->type != b->type)
        return 0;
    int32_t same = 1;
    // Most pairs are settled by length and precision. The rest go to the loose comparison, with
    // the arguments in swapped order.
    if (ntype_check_if_neccessary(a, b, &same) == 0)
        return same;
    return ntype_is_same(ctx, b, a);
}

WV_EXPORT int32_t ntype_is_same_complete_ex(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    if (a->type != b->type)
        return 0;
    int32_t same = 1;
    if (ntype_check_if_neccessary(a, b, &same) == 0)
        return same;
    // Stricter than ntype_is_same_complete: scalars are compared with loose 0, and composites go
    // to ntype_is_same_complete_ex_comp.
    switch (a->type) {
    case NTYPE_ARR:
    case NTYPE_CLASS:
    case NTYPE_RECORD:
    case NTYPE_SARR:
        return ntype_is_same_complete_ex_comp(ctx, a, b);
    default:
        return ntype_is_same_low(ctx, a, b, 0);
    }
}

WV_EXPORT int32_t ntype_is_same_complete_ex_comp(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    if (a->type != b->type)
        return 0;
    switch (a->type) {
    case NTYPE_ARR:
    case NTYPE_SARR: {
        if (a->desc == b->desc && a->aux == b->aux)
            return 1;
        if (a->type == NTYPE_SARR) {
            const ntype_array_desc *x = host_array(a), *y = host_array(b);
            if (x == nullptr || y == nullptr || x->count != y->count)
                return 0;
        }
        ntype ea, eb;
        if (!array_elem(a, &ea) || !array_elem(b, &eb))
            return 0;
        return ntype_is_same_complete_ex(ctx, &ea, &eb);
    }
    case NTYPE_CLASS: {
        const ntype_class_desc *x = cls(a), *y = cls(b);
        // Unlike ntype_is_same_low, two null class descriptors count as not same here.
        if (x == nullptr || y == nullptr || cls_id(x) != cls_id(y))
            return 0;
        if (cls_id(x) == NTYPE_CLSID_CURSOR)
            return ntype_csr_is_same_ex(ctx, a, b);
        if (cls_id(x) == NTYPE_CLSID_COLLECTION)
            return ntype_cltn_is_same_ex(ctx, x, y);
        return 1;
    }
    case NTYPE_RECORD:
        if (a->desc == b->desc)
            return 1;
        return ntype_fields_is_same_ex(ctx, fields_of(a->desc), fields_of(b->desc));
    default:
        return ntype_is_same_complete_ex(ctx, a, b);
    }
}

WV_EXPORT int32_t ntype_fields_is_same(sess_ctx *ctx, const ntype_field_list *fa,
                                       const ntype_field_list *fb)
{
    if (fa == nullptr || fb == nullptr)
        return yes(fa == fb);
    if (fa->count != fb->count)
        return 0;
    // A nonzero PARA_RECORD_COMPARE_MODE compares each field with length and precision. Otherwise
    // each field is compared loosely.
    const bool strict = wv::dl::para_get(ctx, wv::dl::PARA_RECORD_COMPARE_MODE) != 0;
    const ntype_field *x = fa->first, *y = fb->first;
    // Both chains are walked in step for count links only. The lists count as not same if only one
    // chain ends early, and same if both end early together.
    for (uint32_t i = 0; i < fa->count; i++, x = x->next, y = y->next) {
        if (x == nullptr || y == nullptr)
            return yes(x == y); // a chain shorter than its count
        int32_t s = strict ? ntype_is_same_complete(ctx, &x->type, &y->type)
                           : ntype_is_same(ctx, &x->type, &y->type);
        if (s == 0)
            return 0;
    }
    return 1;
}

WV_EXPORT int32_t ntype_field_is_same_ex(sess_ctx *ctx, const ntype_field *x, const ntype_field *y)
{
    // Beyond the strict type check, the names must match (case per the global parameter), all
    // seven attributes must be equal, and opt1 and opt2 must each be present on both or absent on
    // both. Their contents are not compared.
    return yes(names_equal(x->name, y->name) && x->attr1 == y->attr1 && x->attr2 == y->attr2 &&
               x->attr3 == y->attr3 && x->attr4 == y->attr4 && x->attr5 == y->attr5 &&
               x->attr6 == y->attr6 && x->attr7 == y->attr7 &&
               (x->opt1 == nullptr) == (y->opt1 == nullptr) &&
               (x->opt2 == nullptr) == (y->opt2 == nullptr) &&
               ntype_is_same_complete_ex(ctx, &x->type, &y->type) != 0);
}

WV_EXPORT int32_t ntype_fields_is_same_ex(sess_ctx *ctx, const ntype_field_list *fa,
                                          const ntype_field_list *fb)
{
    if (fa == nullptr || fb == nullptr)
        return yes(fa == fb);
    if (fa->count != fb->count)
        return 0;
    const ntype_field *x = fa->first, *y = fb->first;
    for (uint32_t i = 0; i < fa->count; i++, x = x->next, y = y->next) {
        if (x == nullptr || y == nullptr)
            return yes(x == y);
        if (ntype_field_is_same_ex(ctx, x, y) == 0)
            return 0;
    }
    return 1;
}

WV_EXPORT int32_t ntype_csr_is_same(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    const ntype_record_desc *ra = cursor_row(a), *rb = cursor_row(b);
    // A missing row description on either side counts as same here, but as not same in
    // ntype_csr_is_same_ex.
    if (ra == nullptr || rb == nullptr)
        return 1;
    return ntype_fields_is_same(ctx, ra->fields, rb->fields);
}

WV_EXPORT int32_t ntype_csr_is_same_ex(sess_ctx *ctx, const ntype *a, const ntype *b)
{
    const ntype_record_desc *ra = cursor_row(a), *rb = cursor_row(b);
    if (ra == nullptr || rb == nullptr)
        return 0;
    return ntype_fields_is_same_ex(ctx, ra->fields, rb->fields);
}

WV_EXPORT int32_t ntype_cltn_is_same(sess_ctx *ctx, const ntype_class_desc *ca,
                                     const ntype_class_desc *cb)
{
    const ntype_cltn_part *x = ca->cltn, *y = cb->cltn;
    if (x == nullptr || y == nullptr)
        return yes(x == y);
    // An element of UNKNOWN on either side skips the element check, so an any-element collection
    // matches any other. A VARRAY also needs an equal limit, and an index-by collection needs a
    // loosely same index type.
    if (x->elem.type != NTYPE_UNKNOWN && y->elem.type != NTYPE_UNKNOWN &&
        ntype_is_same_complete(ctx, &x->elem, &y->elem) == 0)
        return 0;
    if (x->kind != y->kind)
        return 0;
    if (x->kind == NTYPE_CLTN_VARRAY)
        return yes(x->limit == y->limit);
    if (x->kind == NTYPE_CLTN_INDEXBY)
        return ntype_is_same(ctx, &x->index, &y->index);
    return 1;
}

WV_EXPORT int32_t ntype_cltn_is_same_ex(sess_ctx *ctx, const ntype_class_desc *ca,
                                        const ntype_class_desc *cb)
{
    const ntype_cltn_part *x = ca->cltn, *y = cb->cltn;
    if (x == nullptr || y == nullptr)
        return yes(x == y);
    // Unlike ntype_cltn_is_same, the element is always compared, and the index type is compared
    // strictly.
    if (ntype_is_same_complete_ex(ctx, &x->elem, &y->elem) == 0 || x->kind != y->kind)
        return 0;
    if (x->kind == NTYPE_CLTN_VARRAY)
        return yes(x->limit == y->limit);
    if (x->kind == NTYPE_CLTN_INDEXBY)
        return ntype_is_same_complete_ex(ctx, &x->index, &y->index);
    return 1;
}

WV_EXPORT int32_t ntype_is_same_class_blob(const ntype *class_type, const ntype *blob_type)
{
    const ntype_class_desc *c = class_of(class_type);
    return yes(c != nullptr && is_object(blob_type) && blob_type->ext == cls_id(c));
}

WV_EXPORT int32_t ntype_is_same_for_assign(sess_ctx *ctx, const ntype *t, const ntype *s)
{
    // A source must first be same as the target. Then per target code: 0, 1 and 17 need the
    // identical code and length. 2 and 18 need a target without fixed character length that is at
    // least as long as the source. 3 needs a BIT source. 5 to 7 need an integer-held source whose
    // code is not larger than the target's.
    if (ntype_is_same(ctx, s, t) == 0)
        return 0;
    switch (t->type) {
    case 0:
    case 1:
    case 17:
        return yes(s->type == t->type && s->len == t->len);
    case 2:
    case 18:
        if (ntype_is_fix_clen(ctx, t) != 0)
            return 0;
        return yes(t->len >= s->len);
    case 3:
        return yes(s->type == NTYPE_BIT);
    case 5:
    case 6:
    case 7:
        return yes(ntype_is_present_by_integer(s->type) != 0 && s->type <= t->type);
    case 9:
    case 24:
    case 25: {
        // Converts a binary float length to decimal digits: len 53 gives floor(15.95), which is
        // 15, and len 24 gives 7.
        auto digits = [](uint16_t len) { return static_cast<int32_t>(floor(len * 0.30103)); };
        if (s->prec == NTYPE_PREC_FLOAT)
            return yes(t->prec == NTYPE_PREC_FLOAT && digits(t->len) == digits(s->len));
        if (t->prec == NTYPE_PREC_FLOAT)
            return 0;
        // len and prec both 0 means unconstrained. An unconstrained target takes any non-float
        // decimal, and an unconstrained source fits only an unconstrained target.
        if (t->len == 0 && t->prec == 0)
            return 1;
        if (s->len == 0 && s->prec == 0)
            return 0;
        if (t->prec < s->prec)
            return 0;
        if (t->len == 0)
            return 1;
        if (s->len == 0)
            return 0;
        // The integer digits must fit. A target of (10,2) takes a source of (8,1), since 8 >= 7,
        // but refuses a source of (12,2), since 8 < 10.
        return yes(int32_t(t->len) - int32_t(t->prec) >= int32_t(s->len) - int32_t(s->prec));
    }
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27:
        // Only the low 12 bits of prec are compared: 0x1006 against 0x0003 compares 6 with 3 and
        // gives 1.
        return yes((t->prec & 0xFFF) >= (s->prec & 0xFFF));
    default:
        return 1;
    }
}

WV_EXPORT int32_t ntype_is_same_for_pln_param(sess_ctx *ctx, const ntype *t, const ntype *s)
{
    // Unlike the other rules, a null type or UNKNOWN fails here. A character code on either side
    // also needs the identical code.
    if (t == nullptr || s == nullptr || t->type == NTYPE_UNKNOWN || s->type == NTYPE_UNKNOWN)
        return 0;
    if ((is_char(t->type) || is_char(s->type)) && t->type != s->type)
        return 0;
    return ntype_is_same_for_assign(ctx, t, s);
}

WV_EXPORT int32_t ntype_check_cast(sess_ctx *ctx, const ntype *t, const ntype *s, int32_t strict)
{
    return ntype_check_cast_ex(ctx, t, s, strict, 0);
}

WV_EXPORT int32_t ntype_check_cast_ex(sess_ctx *ctx, const ntype *t, const ntype *s, int32_t strict,
                                      int32_t object_mode)
{
    const uint16_t T = t->type, S = s->type;
    auto blob_or_class = [](uint16_t c) { return c == NTYPE_BLOB || c == NTYPE_CLASS; };
    // The order of these steps matters. object_mode 1 allows only BLOB and CLASS pairs. NULL and
    // UNKNOWN always cast, and same types cast before any exclusion runs. A code of 116 on either
    // side then blocks the cast.
    if (object_mode == 1 && (!blob_or_class(T) || !blob_or_class(S)))
        return 0;
    if (T == NTYPE_NULL || S == NTYPE_NULL || T == NTYPE_UNKNOWN || S == NTYPE_UNKNOWN)
        return 1;
    if (ntype_is_same(ctx, s, t) != 0)
        return 1;
    if (T == 116 || S == 116)
        return 0;
    if (T == NTYPE_CLASS && S == NTYPE_CLASS && either_ancestor(cls(t), cls(s)))
        return 1;
    if (T == NTYPE_BLOB && S == NTYPE_CLASS)
        return is_object(t) ? cast_class_to_object(ctx, t, s) : 0;
    if (T == NTYPE_CLASS && S == NTYPE_BLOB)
        return is_object(s) ? cast_object_to_class(ctx, t, s, object_mode) : 0;
    // A BFILE target takes only a BFILE or an empty string. A BFILE source casts nowhere else.
    if (is_bfile(t))
        return yes(is_bfile(s) || ntype_is_empty_str(s) != 0);
    if (is_bfile(s))
        return 0;
    // Character casts to and from classes and objects are allowed. Any other pair involving a
    // class fails just below.
    if (is_char(T) && (S == NTYPE_CLASS || is_object(s)))
        return 1;
    if (is_char(S) && (T == NTYPE_CLASS || T == NTYPE_TEXT || T == NTYPE_BLOB))
        return 1;
    if (T == NTYPE_CLASS || S == NTYPE_CLASS)
        return 0;
    if (is_char(T) && S == NTYPE_TEXT)
        return 1;
    if (ntype_is_binary(S) != 0 && T == NTYPE_BLOB)
        return yes(!is_object(t));
    if ((S == NTYPE_BOOLEAN || S == NTYPE_BIT) && ntype_is_interval(T) != 0)
        return 0;
    auto composite = [](uint16_t c) {
        return c == NTYPE_ARR || c == NTYPE_RECORD || c == NTYPE_SARR || c == 4;
    };
    if (composite(T) || composite(S))
        return 0;
    // An object BLOB casts only to an object BLOB of the same class id, and collections must also
    // hold the same collection. A plain BLOB never casts to an object BLOB.
    if (T == NTYPE_BLOB && S == NTYPE_BLOB) {
        if (is_object(s)) {
            if (!is_object(t) || t->ext != s->ext)
                return 0;
            if (s->ext == NTYPE_CLSID_COLLECTION)
                return yes(same_cltn_objects(ctx, cls(t), cls(s)));
            return 1;
        }
        if (is_object(t))
            return 0;
    }
    if (ntype_is_jsonb(s, 2) != 0)
        return ntype_can_cast_json(t);
    if (ntype_is_jsonb(t, 2) != 0)
        return ntype_can_cast_json(s);
    // Codes outside the table fail instead of indexing past it. strict needs an entry of 1;
    // otherwise any nonzero entry casts.
    if (T >= NTYPE_CAST_CODES || S >= NTYPE_CAST_CODES)
        return 0;
    const int32_t v = ntype_cast_map[T][S];
    return strict != 0 ? yes(v == 1) : yes(v != 0);
}

WV_EXPORT int32_t ntype_cast_is_equ(const ntype *a, const ntype *b)
{
    // b must be a character type. a qualifies if it is a decimal form or a double, or a character
    // type at least as long as b.
    if (!is_char(b->type))
        return 0;
    return yes(is_dec(a->type) || a->type == NTYPE_DOUBLE ||
               (is_char(a->type) && a->len >= b->len));
}

WV_EXPORT int32_t ntype_need_cast_char_for_assign(const ntype *t, const ntype *s)
{
    // Codes above NTYPE_CHAR_VAR never need the cast, and a non-character source into a character
    // target always does. Between two character types, a length difference decides.
    if (t->type > NTYPE_CHAR_VAR)
        return 0;
    if (s->type > NTYPE_CHAR_VAR)
        return 1;
    return yes(t->len != s->len);
}

WV_EXPORT int32_t ntype_is_real_compatible(const ntype *a, const ntype *b)
{
    const bool ints = ntype_is_integer(a->type) != 0 && ntype_is_integer(b->type) != 0;
    const bool chars = is_char(a->type) && is_char(b->type);
    return yes((ints || chars) && a->len >= b->len);
}

WV_EXPORT int32_t ntype_is_collection(const ntype *t)
{
    return yes(class_is(t, NTYPE_CLSID_COLLECTION));
}

WV_EXPORT int32_t ntype_is_anytp(const ntype *t)
{
    return yes(class_is(t, NTYPE_CLSID_ANYTYPE));
}

WV_EXPORT int32_t ntype_is_anydts(const ntype *t)
{
    return yes(class_is(t, NTYPE_CLSID_ANYDATASET));
}

WV_EXPORT int32_t ntype_is_varray(const ntype *t)
{
    const ntype_cltn_part *p = cltn_of(t);
    return yes(p != nullptr && p->kind == NTYPE_CLTN_VARRAY);
}

WV_EXPORT int32_t ntype_is_nsttab(const ntype *t)
{
    const ntype_cltn_part *p = cltn_of(t);
    return yes(p != nullptr && p->kind == NTYPE_CLTN_NESTED);
}

WV_EXPORT int32_t ntype_is_indtab(const ntype *t)
{
    const ntype_cltn_part *p = cltn_of(t);
    return yes(p != nullptr && p->kind == NTYPE_CLTN_INDEXBY);
}

WV_EXPORT int32_t ntype_is_any_cltn(const ntype *t)
{
    const ntype_cltn_part *p = cltn_of(t);
    return yes(p != nullptr && p->elem.type == NTYPE_UNKNOWN);
}

// Answers whether x is an ancestor of y. Only y's parents are checked, so a class is never its own
// super class. The geo ancestor instead accepts any id above 0xDFFFFFF, or a collection with a
// collection property whose geo property has all 16 low bits set.
WV_EXPORT int32_t ntype_cls_is_super_cls(const ntype_class_desc *x, const ntype_class_desc *y)
{
    if (x == nullptr || y == nullptr)
        return 0;
    if (cls_id(x) == NTYPE_CLSID_GEO_ANCESTOR) {
        if (cls_id(y) > 0xDFFFFFFu)
            return 1;
        if (cls_id(y) == NTYPE_CLSID_COLLECTION)
            return yes(class_prop(y, NTYPE_CLS_PROP_CLTN) != -1 &&
                       static_cast<uint16_t>(class_prop(y, NTYPE_CLS_PROP_GEO)) == 0xFFFF);
        return 0;
    }
    const ntype_class_desc *p = y->parent;
    for (uint32_t n = 0; p != nullptr && n < kChainMax; n++, p = p->parent) {
        if (cls_id(p) == cls_id(x))
            return 1;
    }
    return 0;
}

// Counts super_type steps from a to b's id: 1 for a direct super type, 2 for the next step up. The
// result is 0 if the chain ends, points back at itself, or runs past kChainMax.
WV_EXPORT int32_t ntype_get_super_class_level(const ntype *a, const ntype *b)
{
    auto classy = [](const ntype *t) {
        return (t->type == NTYPE_CLASS || is_object(t)) && t->desc != nullptr;
    };
    if (!classy(a) || !classy(b))
        return 0;
    const uint32_t want = cls_id(cls(b));
    const ntype_class_desc *cur = cls(a);
    for (int32_t level = 1; level <= static_cast<int32_t>(kChainMax); level++) {
        const ntype *st = cur->super_type;
        if (st == nullptr || st->type != NTYPE_CLASS || st->desc == nullptr)
            return 0;
        const ntype_class_desc *next = cls(st);
        if (cls_id(next) == cls_id(cur))
            return 0;
        if (cls_id(next) == want)
            return level;
        cur = next;
    }
    return 0;
}

WV_EXPORT int32_t ntype_get_array_dimension(const ntype *t)
{
    if (t == nullptr)
        return 0;
    if (t->type == NTYPE_CLASS)
        return 1;
    if (t->type != NTYPE_ARR && t->type != NTYPE_SARR)
        return 0;
    // A class counts as one level, and a class element adds one more. An array of arrays of INT
    // gives 2, and an array of a class also gives 2.
    int32_t n = 1;
    ntype cur = *t, elem;
    for (uint32_t i = 0; i < kChainMax && array_elem(&cur, &elem); i++) {
        if (elem.type == NTYPE_CLASS)
            return n + 1;
        if (elem.type != NTYPE_ARR && elem.type != NTYPE_SARR)
            return n;
        n++;
        cur = elem;
    }
    return n;
}

// Level 1 is the first element. On failure, *out is left untouched.
WV_EXPORT int32_t ntype_get_array_element_ntype(const ntype *arr, ntype *out, uint32_t n)
{
    if (arr == nullptr || n == 0 || n > kChainMax)
        return kBadLevel;
    ntype cur = *arr;
    for (uint32_t i = 0; i < n; i++) {
        ntype elem;
        if (!array_elem(&cur, &elem))
            return kBadLevel;
        cur = elem;
    }
    *out = cur;
    return 0;
}

// Gives -1 without a descriptor, for arrays made by the setter, and for any code that is not a
// composite.
WV_EXPORT int32_t ntype_get_pltype_schid(const ntype *t)
{
    if (t == nullptr || t->desc == nullptr)
        return -1;
    switch (t->type) {
    case NTYPE_ARR:
    case NTYPE_SARR: {
        const ntype_array_desc *d = host_array(t);
        if (d != nullptr)
            return d->schema_id;
        // An array made by the setter has no description of its own.
        return -1;
    }
    case NTYPE_CLASS:
        return cls(t)->schema_id;
    case NTYPE_RECORD:
        return static_cast<const ntype_record_desc *>(t->desc)->schema_id;
    default:
        return -1;
    }
}

WV_EXPORT int32_t ntype_can_be_json_string(ntype t)
{
    switch (t.type) {
    case 0:
    case 1:
    case 19:
    case NTYPE_NULL:
    case NTYPE_UNKNOWN:
        return 1;
    case 2:
        return yes(!is_bfile(&t));
    default:
        return 0;
    }
}

WV_EXPORT int32_t ntype_can_cast_json(const ntype *t)
{
    return yes(ntype_is_jsonb(t, 2) != 0 || t->type == NTYPE_BOOLEAN ||
               ntype_can_be_json_string(*t) != 0 || ntype_is_digit(t->type) != 0 ||
               (t->type >= NTYPE_DATE && t->type <= NTYPE_DATETIME));
}

// Composite, decimal, BLOB and code 120 types stay as they are. Date and time forms get fixed
// lengths and keep prec. BFILE, JSONB and character-length types stop before prec is cleared.
WV_EXPORT void ntype_adjust(sess_ctx *ctx, ntype *t)
{
    switch (t->type) {
    case NTYPE_ARR:
    case NTYPE_CLASS:
    case NTYPE_RECORD:
    case NTYPE_SARR:
    case 120:
    case NTYPE_DEC:
    case NTYPE_BLOB:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return;
    case NTYPE_DATETIME:
        t->len = 8;
        return;
    case NTYPE_DATETIME2:
        t->len = 9;
        return;
    case NTYPE_TIME:
        t->len = 5;
        return;
    case NTYPE_TIME_TZ:
        t->len = 7;
        return;
    case NTYPE_DATETIME_TZ:
        t->len = 10;
        return;
    case NTYPE_DATETIME2_TZ:
        t->len = 11;
        return;
    case NTYPE_INTERVAL_YM:
        t->len = 12;
        return;
    case NTYPE_INTERVAL_DT:
        t->len = 24;
        return;
    default:
        break;
    }
    if (is_bfile(t) || ntype_is_jsonb(t, 2) != 0 || ntype_is_clen(ctx, t) != 0)
        return;
    // prec is cleared for every code that reaches here. Codes not in the switch below keep their
    // len, so a plain CHAR keeps its length with prec 0.
    t->prec = 0;
    switch (t->type) {
    case NTYPE_TINYINT:
        t->len = 1;
        break;
    case NTYPE_SMALLINT:
        t->len = 2;
        break;
    case NTYPE_INT:
    case NTYPE_REAL:
        t->len = 4;
        break;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        t->len = 8;
        break;
    case NTYPE_DATE:
        t->len = 3;
        break;
    case NTYPE_ROWID:
        t->len = 12;
        break;
    default:
        break;
    }
}

// Returns 1 when a fixed character-length type was turned into VARCHAR, keeping len and clearing
// prec. Returns 0 and leaves the type alone otherwise.
WV_EXPORT int32_t ntype_fix_clen_to_vchar(sess_ctx *ctx, ntype *t)
{
    if (ntype_is_fix_clen(ctx, t) == 0)
        return 0;
    t->type = NTYPE_VARCHAR;
    t->prec = 0;
    return 1;
}
