// Object values in their byte form: the sizes of each part, exact bytes,
// round trips over random types and values, shared references, and forms
// that are cut, oversized or lie about what they hold.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>

#include "alloc_fault.h"
#include "base/codec.h"
#include "dtype_support.h"
#include "obj_support.h"
#include "wv/wpi_ctype.h"

namespace obj_val_test
{
namespace
{

using namespace otest;

// This writes a handle's value form into a buffer of cap bytes, keeping the return in rc. On 70000
// it trims to the written position; on any other result it returns an empty vector.
struct Writer {
    dtest::Ctx ctx;
    int32_t rc = 0;
    Bytes write(const wpi_obj *o, int32_t cap = 1 << 20)
    {
        Bytes b(static_cast<size_t>(cap));
        uint32_t pos = 0;
        rc = wpi_comp_data_to_byte(b.data(), cap, &ctx.zone, o, &pos);
        b.resize(rc == 70000 ? pos : 0);
        return b;
    }
};

// Reads a form into a fresh server-value handle of the type.
struct Read {
    Obj obj;
    int32_t rc;
    // Handle kind 2 holds server values, and svr_sel is set before reading so that nested handles
    // can be checked to inherit it. A negative rc clears the partial values before the handle's
    // release.
    Read(const dtype_info *t, const Bytes &b, int32_t svr_sel = -1) : obj(t, 2)
    {
        obj.get()->svr_sel = svr_sel;
        rc = wpi_comp_data_from_byte(b.data(), static_cast<int32_t>(b.size()), obj.get());
        if (rc < 0)
            wpi_clear_obj_val(obj.get());
    }
};

Bytes hex(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

TEST(ObjVal, PartSizes)
{
    struct Case {
        const char *what;
        Bytes type;
        Bytes form;
    } cases[] = {
        {"record without fields", record("R", {}), hex({4, 0, 0, 0})},
        {"record with a NULL field", record("R", {INT()}), hex({6, 0, 0, 0, 0, 0})},
        {"class without fields", cls("C", {}), hex({0, 5, 0, 0, 0})},
        {"ARRAY without elements", array("A", INT()),
         hex({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"SARRAY of none", sarray("S", 0, INT()), hex({8, 0, 0, 0, 0, 0, 0, 0})},
        {"collection of kind 0", coll("K", 0, 0, INT()), hex({0, 7, 0, 0, 0, 0, 0})},
        {"VARRAY without elements", coll("V", 1, 0, INT()),
         hex({0, 13, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0})},
    };
    // Class and collection parts begin with a zero byte before their length word. Records, ARRAY
    // and SARRAY begin with the length word itself. Each word counts the whole part: a record with
    // one NULL field is 4 + 2 = 6, an empty class 1 + 4 = 5.
    for (const Case &c : cases) {
        Type t(c.type);
        ASSERT_EQ(t.rc, 70000) << c.what;
        // An application handle of kind 1 with nothing set writes the smallest form of its type,
        // and that form must also read back.
        Obj o(t.get(), 1);
        Writer w;
        EXPECT_EQ(w.write(o.get()), c.form) << c.what;
        EXPECT_EQ(w.rc, 70000) << c.what;
        Read r(t.get(), c.form);
        EXPECT_EQ(r.rc, 70000) << c.what;
    }
}

TEST(ObjVal, FieldBytes)
{
    Type t(record("R", {INT(), VARCHAR(10), plain(12, 0, 0), INT()}));
    Obj o(t.get(), 1);
    int32_t i = 0x01020304;
    char text[] = "ab";
    uint8_t blob[] = {9, 8, 7};
    o.set(0, WSQL_C_SLONG, &i, 4);
    o.set(1, WSQL_C_NCHAR, text, 2);
    o.set(2, WSQL_C_BINARY, blob, 3);
    Writer w;
    Bytes b = w.write(o.get());
    // After the length word, each present field starts 0, 1, then gives its length (two bytes for
    // INT and VARCHAR, four for the BLOB) and its bytes; a NULL field is just 0, 0.
    Bytes want = hex({30, 0,   0,   0, 0, 1, 4, 0, 4, 3, 2, 1, 0, 1, 2,
                      0,  'a', 'b', 0, 1, 3, 0, 0, 0, 9, 8, 7, 0, 0});
    // The leading 30 is replaced by the real size, 29 (4 + 8 + 6 + 9 + 2), since the length word
    // counts the whole part.
    want[0] = static_cast<uint8_t>(want.size());
    EXPECT_EQ(b, want);
    // A present empty text that converts as empty travels as NULL.
    w.ctx.zone.svr_compat_mode = 2;
    char empty[] = "";
    o.set(1, WSQL_C_NCHAR, empty, 0);
    Bytes e = w.write(o.get());
    ASSERT_EQ(w.rc, 70000);
    // Bytes 12 and 13 open the VARCHAR field, after the 4-byte length word and the 8-byte INT
    // field.
    EXPECT_EQ(e[12], 0);
    EXPECT_EQ(e[13], 0); // the NULL field's present flag
    // The field shrinks from 6 bytes to 2, because its 2-byte length and "ab" are gone.
    EXPECT_EQ(e.size(), want.size() - 4);
}

TEST(ObjVal, CapacityIsNeverPassed)
{
    Type t(record("R", {INT(), VARCHAR(40), INT()}));
    Obj o(t.get(), 1);
    int32_t i = 5;
    std::string s(40, 'x');
    o.set(0, WSQL_C_SLONG, &i, 4);
    o.set(1, WSQL_C_NCHAR, s.data(), 40);
    o.set(2, WSQL_C_SLONG, &i, 4);
    Writer w;
    Bytes full = w.write(o.get());
    ASSERT_EQ(w.rc, 70000);
    // Every capacity short of the full size must return 70002, and the 16 guard bytes of 0xCC past
    // cap must be untouched, so nothing is written beyond the limit given.
    for (size_t cap = 0; cap < full.size(); cap++) {
        Bytes b(cap + 16, 0xCC);
        uint32_t pos = 0;
        ASSERT_EQ(
            wpi_comp_data_to_byte(b.data(), static_cast<int32_t>(cap), &w.ctx.zone, o.get(), &pos),
            70002)
            << cap;
        for (size_t k = cap; k < b.size(); k++)
            ASSERT_EQ(b[k], 0xCC) << cap << " " << k;
    }
    // At exactly the needed size the write succeeds and gives the same bytes.
    Bytes exact(full.size());
    uint32_t pos = 0;
    EXPECT_EQ(wpi_comp_data_to_byte(exact.data(), static_cast<int32_t>(exact.size()), &w.ctx.zone,
                                    o.get(), &pos),
              70000);
    EXPECT_EQ(exact, full);
}

TEST(ObjVal, CompositeFieldMustBeAHandleOfItsType)
{
    Type t(cls("C", {INT(), cls("D", {INT()})}));
    dtype_info *dt = nullptr;
    wpi_get_obj_nth_fld_type(t.get(), 1, &dt);
    Type other(cls("E", {VARCHAR(3)}));
    Obj o(t.get(), 1);
    Obj d(dt, 1);
    Obj e(other.get(), 1);
    Obj server(dt, 2);
    Writer w;
    struct Case {
        const char *what;
        int16_t ctype;
        void *data;
        int32_t rc;
    } cases[] = {
        {"right handle", WSQL_C_CLASS, d.get(), 70000},
        {"wrong C type", WSQL_C_RECORD, d.get(), WPI_ERR_INVALID_C_TYPE},
        {"handle of another type", WSQL_C_CLASS, e.get(), WPI_ERR_INVALID_DATA_BUFFER},
        {"handle holding server values", WSQL_C_CLASS, server.get(), WPI_ERR_INVALID_DATA_BUFFER},
        {"the handle itself", WSQL_C_CLASS, o.get(), WPI_ERR_INVALID_DATA_BUFFER},
        {"no handle", WSQL_C_CLASS, nullptr, WPI_ERR_INVALID_DATA_BUFFER},
        {"not a handle", WSQL_C_CLASS, &w, WPI_ERR_INVALID_DATA_BUFFER},
    };
    for (const Case &c : cases) {
        // set replaces slot 1 on each pass and frees the previous record, since val_kind is
        // already 1.
        o.set(1, c.ctype, c.data, 8);
        w.write(o.get());
        // Only an application handle of exactly field D's type, passed as WSQL_C_CLASS, is
        // accepted. Server handles, the parent itself, null and arbitrary memory are all refused.
        EXPECT_EQ(w.rc, c.rc) << c.what;
    }
}

// ---- Round trips over random types ----

struct Gen {
    std::mt19937 rng;
    explicit Gen(uint32_t seed) : rng(seed) {}
    // The result lies in 0 to n - 1 by taking the engine's output modulo n.
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    Bytes type(int depth)
    {
        // At depth 4 only plain types are chosen, which bounds the recursion; above that 3 in 8
        // picks are plain.
        int k = depth >= 4 ? 0 : pick(8);
        switch (k) {
        case 0:
        case 1:
        case 2: {
            // The four plain picks are INT, code 8 of length 8, VARCHAR of 1 to 20, and code 12.
            int p = pick(4);
            return p == 0   ? INT()
                   : p == 1 ? plain(8, 8, 0)
                   : p == 2 ? VARCHAR(1 + pick(20))
                            : plain(12, 0, 0);
        }
        case 3: {
            // A record gets 1 to 3 fields; a class below may get none.
            std::vector<Bytes> f(static_cast<size_t>(1 + pick(3)));
            for (Bytes &x : f)
                x = type(depth + 1);
            return record("R", f);
        }
        case 4: {
            std::vector<Bytes> f(static_cast<size_t>(pick(4)));
            for (Bytes &x : f)
                x = type(depth + 1);
            return cls("C", f);
        }
        case 5:
            return array("A", type(depth + 1));
        case 6:
            return sarray("S", 1 + pick(3), type(depth + 1));
        default:
            // Only kinds 1 and 2 are built, so no index table appears, and none would need a key.
            return coll("V", static_cast<uint16_t>(1 + pick(2)), 3, type(depth + 1));
        }
    }
};

// Fills an application handle with random values (some NULL), keeping the
// values and nested handles alive; records the server bytes each plain
// value must read back as.
struct Filler {
    Gen &g;
    // A deque keeps earlier strings in place as more are pushed, so the pointers handed to set
    // stay valid.
    std::deque<std::string> data;
    // Nested handles must outlive the parent's write and read, so each is owned here.
    std::vector<std::unique_ptr<Obj>> subs;

    void fill(Obj &o)
    {
        const dtype_info *t = o.get()->type;
        uint32_t n = o.get()->count;
        // ARRAY and collection handles get 0 to 3 slots, while other handles keep the slot count
        // they were created with.
        if (t->type == 117 || wpi_is_coll_type(t))
            n = static_cast<uint32_t>(g.pick(4));
        o.get()->val_kind = 1;
        for (uint32_t i = 0; i < n; i++) {
            dtype_info *ft = nullptr;
            wpi_get_obj_nth_fld_type(t, i, &ft);
            // Missing slots are added one at a time as the index passes the current count.
            if (i >= o.get()->count)
                wpi_inc_obj_val_fld(&o.get()->count, &o.get()->vals, 1);
            // One value in five is left NULL.
            if (g.pick(5) == 0)
                continue; // NULL
            if (wpi_dtype_is_obj_low(ft->type)) {
                subs.push_back(std::make_unique<Obj>(ft, 1));
                Obj *sub = subs.back().get();
                fill(*sub);
                // The C type follows the field's code: 117 ARRAY, 121 RECORD, 122 SARRAY, and
                // anything else, collections included, CLASS.
                int16_t c = ft->type == 117   ? WSQL_C_ARRAY
                            : ft->type == 121 ? WSQL_C_RECORD
                            : ft->type == 122 ? WSQL_C_SARRAY
                                              : WSQL_C_CLASS;
                o.set(i, c, sub->get(), 8);
                continue;
            }
            std::string v;
            int16_t c;
            switch (ft->type) {
            case 7: {
                int32_t x = static_cast<int32_t>(g.rng());
                v.assign(reinterpret_cast<char *>(&x), 4);
                c = WSQL_C_SLONG;
                break;
            }
            case 8: {
                // Shifting by 20 puts set bits above the low 32, so the upper half of the 8 bytes
                // is exercised.
                int64_t x = static_cast<int64_t>(g.rng()) << 20;
                v.assign(reinterpret_cast<char *>(&x), 8);
                c = WSQL_C_SBIGINT;
                break;
            }
            case 2:
                // The length runs from 1 to the field's length, with every character the same
                // letter.
                v.assign(static_cast<size_t>(1 + g.pick(ft->length)), 'a' + g.pick(26));
                c = WSQL_C_NCHAR;
                break;
            default:
                // This gives 0 to 299 random bytes; an empty result is checked as NULL after the
                // read.
                for (int k = g.pick(300); k > 0; k--)
                    v.push_back(static_cast<char>(g.rng()));
                c = WSQL_C_BINARY;
                break;
            }
            data.push_back(v);
            o.set(i, c, data.back().data(), static_cast<int64_t>(v.size()));
        }
    }
};

// The value read back equals the value written.
void same_values(const wpi_obj *got, const wpi_obj *put, const std::string &at)
{
    ASSERT_EQ(got->count, put->count) << at;
    for (uint32_t i = 0; i < put->count; i++) {
        std::string here = at + "/" + std::to_string(i);
        auto *rec = static_cast<const obj_val_rec *>(put->vals[i]);
        void *slot = got->vals[i];
        // An unset slot and an empty BLOB must both read back as a null slot.
        if (rec == nullptr || (rec->ctype == WSQL_C_BINARY && rec->len == 0)) {
            // An empty BLOB converts as empty and travels as NULL.
            EXPECT_EQ(slot, nullptr) << here;
            continue;
        }
        ASSERT_NE(slot, nullptr) << here;
        dtype_info *ft = nullptr;
        wpi_get_obj_nth_fld_type(put->type, i, &ft);
        if (wpi_dtype_is_obj_low(ft->type)) {
            auto *sub = static_cast<const wpi_obj *>(slot);
            // Values read into a nested handle are marked nested, hold server values (kind 2), and
            // take their parent's svr_sel.
            EXPECT_EQ(sub->nested, 1) << here;
            EXPECT_EQ(sub->val_kind, 2) << here;
            EXPECT_EQ(sub->svr_sel, got->svr_sel) << here;
            same_values(sub, static_cast<const wpi_obj *>(rec->data), here);
            continue;
        }
        const uint8_t *d = static_cast<const uint8_t *>(rec->data);
        // A plain value reads back as a cell holding exactly the bytes the application gave.
        EXPECT_EQ(cell_bytes(slot), Bytes(d, d + rec->len)) << here;
    }
}

TEST(ObjVal, RoundTripsOverRandomTypes)
{
    for (uint32_t seed = 1; seed <= 300; seed++) {
        Gen g(seed);
        Bytes form = g.type(0);
        // A top-level type that is not class, record, ARRAY or SARRAY is wrapped in a record, so
        // that a composite handle is always written.
        if (form.size() >= 4 && wv::load_le32(form.data()) != 119 &&
            wv::load_le32(form.data()) != 121 && wv::load_le32(form.data()) != 117 &&
            wv::load_le32(form.data()) != 122)
            form = record("TOP", {form});
        Type t(form);
        ASSERT_EQ(t.rc, 70000) << seed;
        Obj o(t.get(), 1);
        Filler f{g, {}, {}};
        f.fill(o);
        Writer w;
        Bytes b = w.write(o.get());
        ASSERT_EQ(w.rc, 70000) << seed;
        // The part's length word counts the whole part.
        EXPECT_EQ(wv::load_le32(b.data() + (wpi_is_cls_type(t.get()) ? 1 : 0)), b.size()) << seed;
        Read r(t.get(), b, 1);
        ASSERT_EQ(r.rc, 70000) << seed;
        same_values(r.obj.get(), o.get(), "seed " + std::to_string(seed));
        // Every cut of the form is refused and leaves no values.
        for (size_t n = 0; n < b.size(); n += 1 + b.size() / 40) {
            Read cut(t.get(), Bytes(b.begin(), b.begin() + static_cast<long>(n)));
            ASSERT_LT(cut.rc, 0) << seed << " cut at " << n;
        }
    }
}

TEST(ObjVal, SharedReferences)
{
    Type t(record("R", {cls("C", {INT()}), cls("C", {INT()}), cls("D", {VARCHAR(2)})}));
    // This is a present field followed by a class part of 13 bytes: zero byte, length word, and
    // one INT field holding 7.
    Bytes first = hex({0, 1, 0, 13, 0, 0, 0, 0, 1, 4, 0, 7, 0, 0, 0});
    // This field refers back by id 0 to the class value already read; the refused case below
    // changes that id to 1.
    Bytes ref0 = hex({0, 1, 1, 0, 0, 0, 0});
    Bytes form = cat({hex({0, 0, 0, 0}), first, ref0, hex({0, 0})});
    // The length word counts the whole form, patched in once its size is known.
    form[0] = static_cast<uint8_t>(form.size());
    {
        Read r(t.get(), form);
        ASSERT_EQ(r.rc, 70000);
        auto *a = static_cast<wpi_obj *>(r.obj.get()->vals[0]);
        auto *b = static_cast<wpi_obj *>(r.obj.get()->vals[1]);
        ASSERT_NE(a, b);
        EXPECT_EQ(b->borrowed, 1);
        // The second class borrows the first's cell rather than copying it, so both handles point
        // to the same value.
        EXPECT_EQ(a->vals[0], b->vals[0]);
        EXPECT_EQ(cell_bytes(b->vals[0]), hex({7, 0, 0, 0}));
    } // releasing both leaves nothing twice freed nor leaked

    struct Case {
        const char *what;
        Bytes form;
    } refused[] = {
        // id 1 was never registered
        {"unregistered id",
         cat({hex({0, 0, 0, 0}), first, hex({0, 1, 1, 1, 0, 0, 0}), hex({0, 0})})},
        // D's field refers to C, a class of another type
        {"another type's value", cat({hex({0, 0, 0, 0}), first, ref0, ref0})},
    };
    for (Case &c : refused) {
        c.form[0] = static_cast<uint8_t>(c.form.size());
        // Each refused form has its length word patched in first, so only the reference is at
        // fault.
        Read r(t.get(), c.form);
        EXPECT_EQ(r.rc, WPI_ERR_INVALID_MSG) << c.what;
    }
    // A class whose field refers to the class still being read: the value
    // would contain itself.
    Type nest(cls("C", {cls("C", {})}));
    // The inner field's reference, id 0, names the outer class while it is still being read.
    Bytes self = hex({0, 12, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
    Read r(nest.get(), self);
    EXPECT_EQ(r.rc, WPI_ERR_INVALID_MSG);
}

TEST(ObjVal, CountsAreCheckedAgainstTheBytes)
{
    Type arr(array("A", INT()));
    Type sar(sarray("S", 2, INT()));
    // A nested SARRAY gets slots for the elements its form holds, not for
    // the size its type claims.
    Type big(cls("BIG", {sarray("S", 2000000000, INT())}));
    Type vr(coll("V", 1, 0, INT()));
    struct Case {
        const char *what;
        const dtype_info *t;
        Bytes form;
    } cases[] = {
        {"ARRAY count past the bytes", arr.get(),
         hex({20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"ARRAY skip words past the bytes", arr.get(),
         hex({20, 0, 0,    0,    0,    0,    0,    0,    0,    0,
              0,  0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"more SARRAY elements than the type holds", sar.get(),
         hex({14, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"SARRAY count past the bytes", big.get(),
         hex({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x90, 0xD0, 0x03, 0x70})},
        {"collection count past the bytes", vr.get(),
         hex({0, 0, 0, 0, 0, 1, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
    };
    for (const Case &c : cases) {
        Read r(c.t, c.form);
        // Each count or skip that points past the given bytes, or past a SARRAY's size, is refused
        // before anything is built from it.
        EXPECT_EQ(r.rc, WPI_ERR_INVALID_MSG) << c.what;
    }
    // ARRAY skip words are stepped over.
    Read skip(arr.get(), hex({0, 0, 0, 0, 1,    0,    0,    0,    0, 0, 0, 0, 1, 0, 0, 0,
                              0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0, 1, 4, 0, 5, 0, 0, 0}));
    ASSERT_EQ(skip.rc, 70000);
    ASSERT_EQ(skip.obj.get()->count, 1u);
    EXPECT_EQ(cell_bytes(skip.obj.get()->vals[0]), hex({5, 0, 0, 0}));
}

TEST(ObjVal, UnreadableClassKinds)
{
    for (int kind : {6, 7, 8}) {
        Bytes form = cls("C", {INT()});
        // Offset 4 + 2 + 1 + 8 steps over the code, name length, name "C", schema id and ignored
        // word, reaching the low byte of the class's kind word.
        form[4 + 2 + 1 + 8] = static_cast<uint8_t>(kind);
        Type t(form);
        ASSERT_EQ(t.rc, 70000);
        Read r(t.get(), hex({0, 11, 0, 0, 0, 0, 1, 4, 0, 1, 0}));
        // The types still read, but a value of these kinds is refused with
        // WPI_ERR_INVALID_DB_TYPE.
        EXPECT_EQ(r.rc, WPI_ERR_INVALID_DB_TYPE) << kind;
    }
}

TEST(ObjVal, IndexTables)
{
    Type strk(coll("T", 3, 0, INT(), VARCHAR(8)));
    Type intk(coll("T", 3, 0, INT(), INT()));
    // Read: a text key keeps its byte count and gains a terminator; an
    // integer key has length -1.
    Bytes s =
        hex({0, 0, 0, 0, 0, 3, 0, 7, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 1, 4, 0, 9, 0, 0, 0});
    Read rs(strk.get(), s);
    ASSERT_EQ(rs.rc, 70000);
    auto *e = static_cast<obj_indtab_entry *>(rs.obj.get()->vals[0]);
    EXPECT_EQ(e->key_len, 2);
    EXPECT_STREQ(e->key, "ab");
    EXPECT_EQ(cell_bytes(e->value), hex({9, 0, 0, 0}));
    // The key word 0xFFFFFFFE read as signed 32 bits is -2, and the value field 0, 0 is NULL.
    Bytes i = hex({0, 0, 0, 0, 0, 3, 0, 7, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0});
    Read ri(intk.get(), i);
    ASSERT_EQ(ri.rc, 70000);
    e = static_cast<obj_indtab_entry *>(ri.obj.get()->vals[0]);
    EXPECT_EQ(e->key_len, -1);
    EXPECT_EQ(e->key_int, -2);
    EXPECT_EQ(e->value, nullptr);

    // Write from the application's entries, then read back.
    auto node = [](uint16_t kc, void *k, int64_t kl, int16_t vc, void *v, int64_t vl) {
        // The node comes from the same allocator as the handle's records, so the handle's release
        // frees it.
        auto *n = static_cast<obj_indtab_node *>(Obj::malloc_rec_sized(sizeof(obj_indtab_node)));
        *n = obj_indtab_node{kc, k, kl, vc, v, vl, nullptr, nullptr};
        return n;
    };
    int32_t val = 42;
    char key[] = "Key";
    struct Case {
        const char *what;
        const dtype_info *t;
        uint16_t kc;
        void *k;
        int64_t kl;
        int32_t rc;
    } cases[] = {
        {"text key", strk.get(), WSQL_C_NCHAR, key, 3, 70000},
        {"text key as CHAR", strk.get(), WSQL_C_CHAR, key, 3, 70000},
        {"text key of a number C type", strk.get(), WSQL_C_SLONG, key, 3, WPI_ERR_INVALID_C_TYPE},
        {"integer key", intk.get(), WSQL_C_SLONG, reinterpret_cast<void *>(intptr_t(-7)), 0, 70000},
        {"integer key as text", intk.get(), WSQL_C_NCHAR, key, 3, WPI_ERR_INVALID_C_TYPE},
        {"key of an unkeyed C type", intk.get(), WSQL_C_FLOAT, key, 3, WPI_ERR_INVALID_C_TYPE},
    };
    for (const Case &c : cases) {
        Obj o(c.t, 1);
        obj_indtab_node *n = node(c.kc, c.k, c.kl, WSQL_C_SLONG, &val, 4);
        // A single node is both first and last, and count 1 gives the write one entry.
        o.get()->node_first = o.get()->node_last = n;
        o.get()->n_nodes = 1;
        o.get()->count = 1;
        Writer w;
        Bytes b = w.write(o.get());
        ASSERT_EQ(w.rc, c.rc) << c.what;
        // Refused writes are not read back; accepted ones must return the key and the value 42.
        if (c.rc < 0)
            continue;
        EXPECT_EQ(w.ctx.zone.nul_term, 1) << c.what; // the context is given back as it was
        Read r(c.t, b);
        ASSERT_EQ(r.rc, 70000) << c.what;
        auto *got = static_cast<obj_indtab_entry *>(r.obj.get()->vals[0]);
        if (c.t == strk.get())
            EXPECT_STREQ(got->key, "Key");
        else
            EXPECT_EQ(got->key_int, -7);
        EXPECT_EQ(cell_bytes(got->value), hex({42, 0, 0, 0}));
    }
}

TEST(ObjVal, ClearKeepsFixedSlots)
{
    Type r(record("R", {INT(), INT()}));
    Type a(array("A", INT()));
    Bytes rf = hex({12, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0});
    Read rr(r.get(), rf);
    ASSERT_EQ(rr.rc, 70000);
    // A record keeps its two slots, emptied, and val_kind returns to 0.
    wpi_clear_obj_val(rr.obj.get());
    EXPECT_EQ(rr.obj.get()->count, 2u);
    EXPECT_NE(rr.obj.get()->vals, nullptr);
    EXPECT_EQ(rr.obj.get()->vals[0], nullptr);
    EXPECT_EQ(rr.obj.get()->val_kind, 0);
    Read ra(a.get(), hex({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(ra.rc, 70000);
    EXPECT_EQ(ra.obj.get()->count, 1u);
    // An ARRAY's slots are dropped altogether: count 0 and vals null.
    wpi_clear_obj_val(ra.obj.get());
    EXPECT_EQ(ra.obj.get()->count, 0u);
    EXPECT_EQ(ra.obj.get()->vals, nullptr);
}

TEST(ObjVal, MemoryRunningOutWhileReading)
{
    Type t(record("R", {cls("C", {INT(), VARCHAR(4)}), array("A", INT()),
                        coll("I", 3, 0, INT(), VARCHAR(4))}));
    Obj o(t.get(), 1);
    dtype_info *ct = nullptr, *at = nullptr, *it = nullptr;
    wpi_get_obj_nth_fld_type(t.get(), 0, &ct);
    wpi_get_obj_nth_fld_type(t.get(), 1, &at);
    wpi_get_obj_nth_fld_type(t.get(), 2, &it);
    Obj c(ct, 1), a(at, 1), idx(it, 1);
    int32_t v = 3;
    char hi[] = "hi";
    c.set(0, WSQL_C_SLONG, &v, 4);
    c.set(1, WSQL_C_NCHAR, hi, 2);
    // Setting slot 1 grows the ARRAY to two slots, leaving slot 0 NULL.
    a.set(1, WSQL_C_SLONG, &v, 4);
    auto *n = static_cast<obj_indtab_node *>(Obj::malloc_rec_sized(sizeof(obj_indtab_node)));
    *n = obj_indtab_node{WSQL_C_NCHAR, hi, 2, WSQL_C_SLONG, &v, 4, nullptr, nullptr};
    idx.get()->node_first = idx.get()->node_last = n;
    idx.get()->n_nodes = 1;
    idx.get()->count = 1;
    idx.get()->val_kind = 1;
    o.set(0, WSQL_C_CLASS, c.get(), 8);
    o.set(1, WSQL_C_ARRAY, a.get(), 8);
    // The index table is passed as WSQL_C_CLASS, the same C type Filler uses for collections.
    o.set(2, WSQL_C_CLASS, idx.get(), 8);
    Writer w;
    Bytes form = w.write(o.get());
    ASSERT_EQ(w.rc, 70000);
    // k rises until the read succeeds; every earlier attempt must fail with out-of-memory, and its
    // partial values are cleared before the next try.
    for (int k = 0;; k++) {
        Obj r(t.get(), 2);
        int32_t rc;
        {
            allocfault::Scope fail(k);
            rc = wpi_comp_data_from_byte(form.data(), static_cast<int32_t>(form.size()), r.get());
        }
        if (rc == 70000) {
            // Success only after k passes 5 shows that the scope did cut into the earlier reads.
            EXPECT_GT(k, 5);
            break;
        }
        ASSERT_EQ(rc, WPI_ERR_OUT_OF_MEMORY) << k;
        wpi_clear_obj_val(r.get());
    }
}

} // namespace
} // namespace obj_val_test
