// The data layer's host, as tests play it: the fixture saves the callback
// table and the settings record before each test and puts them back after,
// so that a test may install callbacks or change settings freely. Header
// only, so that test programs that never use it need not link the data
// layer.
//
// SortHost plays the database server's side of the batch sorts: the LOB and
// JSON compares of slots 15 and 25 (locator bytes in plain order, failing
// on demand with a code of the test's choosing), the host session record a
// session context points to, and its plan nodes of kinds 73 and 115.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "wv/dop_data.h"
#include "wv/dta_var.h"
#include "wv/host_sess.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"

namespace wvtest
{

class DtaHostTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hook_ = global_dta_hook;
        var_ = global_dta_var;
    }
    void TearDown() override
    {
        global_dta_hook = hook_;
        global_dta_var = var_;
    }

  private:
    dta_hook hook_{};
    dta_var var_{};
};

struct SortHost {
    // What the compare slots saw and do.
    struct Record {
        int calls = 0;
        int32_t fail_code = 0; // negative: every call fails with it
        int fail_after = 0;    // calls that succeed before failing
        int last_kind = -1;    // slot 15's LOB kind (0 BLOB, 1 TEXT)
        void *last_ctx_word = nullptr;
        void *last_host_data = nullptr;
        uint64_t last_mode = 0;
    };
    static Record &lob()
    {
        static Record r;
        return r;
    }
    static Record &json()
    {
        static Record r;
        return r;
    }

    ini_host_sess sess{};
    host_plan_stat_scan plan{};
    host_plan_stat_op op{};
    std::vector<host_plan_node *> children;
    std::vector<uint8_t> regs;

    SortHost()
    {
        lob() = Record{};
        json() = Record{};
        sess.lob_ctx = &sess.mode_word; // any word the test can recognise
    }

    // Fills slot 15 and 25; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.lob_cmp = &lob_cmp;
        global_dta_hook.json_cmp = &json_cmp;
    }
    void attach(sess_ctx *ctx) { ctx->ini_sess = &sess; }

    // A plan of kind 73 whose one child is a statistics operator in state 2
    // with slots register arrays.
    void add_stat_plan(uint32_t slots, int32_t state = HOST_STAT_OP_RUNNING)
    {
        regs.assign(size_t(slots) * HOST_HLL_REGISTERS, 0);
        op.node.kind = HOST_PLAN_KIND_STAT_OP;
        op.state = state;
        op.n_slots = slots;
        op.regs = reinterpret_cast<uint8_t(*)[HOST_HLL_REGISTERS]>(regs.data());
        children.assign(1, &op.node);
        plan.node.kind = HOST_PLAN_KIND_STAT_SCAN;
        plan.node.n_children = 1;
        plan.node.children = children.data();
        sess.plan = &plan.node;
    }

  private:
    static int32_t order(const void *a, const void *b)
    {
        const nstr *x = static_cast<const nstr *>(a), *y = static_cast<const nstr *>(b);
        uint32_t n = x->len < y->len ? x->len : y->len;
        int r = n == 0 ? 0 : memcmp(x->data, y->data, n);
        if (r != 0)
            return r < 0 ? -1 : 1;
        return (x->len > y->len) - (x->len < y->len);
    }
    static int32_t answer(Record &rec, const void *a, const void *b, int32_t *result)
    {
        rec.calls++;
        if (rec.fail_code < 0 && rec.calls > rec.fail_after)
            return rec.fail_code;
        // Not normalised: the library must read the sign only.
        *result = 7 * order(a, b);
        return 0;
    }
    static int32_t lob_cmp(sess_ctx *, void *ctx_word, void *host_data, const void *a,
                           const void *b, uint64_t mode, int32_t, int32_t, int32_t kind,
                           int32_t *result)
    {
        lob().last_kind = kind;
        lob().last_ctx_word = ctx_word;
        lob().last_host_data = host_data;
        lob().last_mode = mode;
        return answer(lob(), a, b, result);
    }
    static int32_t json_cmp(sess_ctx *, const void *a, const void *b, int32_t *result)
    {
        return answer(json(), a, b, result);
    }
};

// The host's class table as slots 5 and 14 serve it: classes by id, and a
// property of a class description by code (-1: the class has none).
struct ClassHost {
    std::vector<void *> classes;                            // slot 5 looks here
    std::vector<std::pair<const void *, int64_t>> props[8]; // slot 14, by code
    int class_get_calls = 0;

    static ClassHost *&current()
    {
        static ClassHost *h = nullptr;
        return h;
    }
    ClassHost() { current() = this; }
    ~ClassHost() { current() = nullptr; }

    // Fills slots 5 and 14; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.class_get = &class_get;
        global_dta_hook.class_prop = &class_prop;
    }
    // cls must start with its int32 class id.
    void add(void *cls) { classes.push_back(cls); }
    void prop(const void *cls, int32_t code, int64_t v) { props[code].push_back({cls, v}); }

  private:
    static void *class_get(uint32_t id, void *, void *)
    {
        ClassHost *h = current();
        if (h == nullptr)
            return nullptr;
        h->class_get_calls++;
        for (void *c : h->classes) {
            int32_t cid;
            memcpy(&cid, c, sizeof cid);
            if (static_cast<uint32_t>(cid) == id)
                return c;
        }
        return nullptr;
    }
    static int64_t class_prop(void *cls, int32_t code, void *)
    {
        ClassHost *h = current();
        if (h == nullptr || code < 0 || code >= 8)
            return -1;
        for (auto &p : h->props[code]) {
            if (p.first == cls)
                return p.second;
        }
        return -1;
    }
};

// Slots 23 (the zone-carrying date/time casts) and 24 (the LOB locator hook)
// as the host serves them: each call is counted with what it was given, and
// answers the code the test chose.
struct CastLobHost {
    int cast_calls = 0, lob_calls = 0;
    int32_t cast_answer = 0, lob_answer = 0;
    const void *last_src = nullptr;
    uint32_t last_lob_len = 0;
    int32_t last_dir = -1;

    static CastLobHost *&current()
    {
        static CastLobHost *h = nullptr;
        return h;
    }
    CastLobHost() { current() = this; }
    ~CastLobHost() { current() = nullptr; }
    // Fills slots 23 and 24; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.cast_dttz = &cast;
        global_dta_hook.lob_hook = &lob;
    }

  private:
    static int32_t cast(sess_ctx *, void *, void *, void *, void *src, void *)
    {
        CastLobHost *h = current();
        h->cast_calls++;
        h->last_src = src;
        return h->cast_answer;
    }
    static int32_t lob(sess_ctx *, const uint8_t *, uint32_t len, int32_t dir, int32_t *)
    {
        CastLobHost *h = current();
        h->lob_calls++;
        h->last_lob_len = len;
        h->last_dir = dir;
        return h->lob_answer;
    }
};

// A LOB store as the host serves it through slots 17 (open), 16 (BLOB read)
// and 34 (TEXT read). A locator names its LOB by the id at bytes 1-8; the
// length field says what the test wants it to say. Opens allocate from the
// memory object they are given (the caller destroys it; a leak checker sees
// a lost one), reads copy from the LOB's first byte.
struct LobHost {
    std::map<uint64_t, std::string> lobs;
    int opens = 0, blob_reads = 0, text_reads = 0;
    int32_t open_fail = 0;  // negative: every open fails with it
    int32_t read_fail = 0;  // negative: read number read_fail_at fails with it
    int read_fail_at = 0;   // 1-based
    bool overclaim = false; // report one byte more than the buffer holds
    uint32_t last_cap = 0, last_max = 0;
    std::vector<uint64_t> read_ids;
    void *handle_seen = nullptr;

    static LobHost *&current()
    {
        static LobHost *h = nullptr;
        return h;
    }
    LobHost() { current() = this; }
    ~LobHost() { current() = nullptr; }
    LobHost(const LobHost &) = delete;
    LobHost &operator=(const LobHost &) = delete;

    // Fills slots 16, 17 and 34; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.lob_open = &open;
        global_dta_hook.lob_read = &read_blob;
        global_dta_hook.lob_read_alt = &read_text;
    }
    // A 47-byte value-form locator of the kind (2 or 4 out of row) whose
    // length field holds len (0xFFFFFFFF: unknown for kind 2).
    std::string locator(uint64_t id, const std::string &bytes, uint8_t kind = 2,
                        uint64_t len = UINT64_MAX)
    {
        lobs[id] = bytes;
        if (len == UINT64_MAX)
            len = bytes.size();
        std::string loc(47, '\0');
        loc[0] = static_cast<char>(kind);
        memcpy(&loc[1], &id, 8);
        if (kind == 4) {
            memcpy(&loc[39], &len, 8);
        } else {
            uint32_t l = static_cast<uint32_t>(len);
            memcpy(&loc[9], &l, 4);
        }
        return loc;
    }

  private:
    static void *open(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *, void *work, int32_t *code)
    {
        LobHost *h = current();
        h->opens++;
        memset(work, 0x5A, 312); // the work area is the caller's, all 312 bytes
        if (h->open_fail < 0) {
            *code = h->open_fail;
            return nullptr;
        }
        // Something for the memory object to give back.
        void *state = memobj->alloc(ctx, memobj->src, 64, __FILE__, __LINE__);
        h->handle_seen = state;
        return state;
    }
    static int32_t read(bool text, const nstr *value, void *buf, uint32_t cap, uint32_t max,
                        uint32_t *got, void *handle)
    {
        LobHost *h = current();
        int n = text ? ++h->text_reads : ++h->blob_reads;
        (void)n;
        h->last_cap = cap;
        h->last_max = max;
        if (handle != h->handle_seen)
            ADD_FAILURE() << "read with a handle the open never gave";
        const char *loc = value->len <= NSTR_INLINE_MAX ? value->buf : value->data;
        uint64_t id = 0;
        memcpy(&id, loc + 1, 8);
        h->read_ids.push_back(id);
        if (h->read_fail < 0 && h->blob_reads + h->text_reads == h->read_fail_at)
            return h->read_fail;
        const std::string &b = h->lobs[id];
        uint32_t k = static_cast<uint32_t>(std::min<size_t>(b.size(), max));
        memcpy(buf, b.data(), k);
        *got = h->overclaim ? cap + 1 : k;
        return static_cast<int32_t>(k);
    }
    static int32_t read_blob(sess_ctx *, const nstr *value, void *buf, uint32_t cap, uint32_t,
                             uint32_t max, uint32_t *got, void *handle)
    {
        return read(false, value, buf, cap, max, got, handle);
    }
    static int32_t read_text(sess_ctx *, const nstr *value, void *buf, uint32_t cap, uint32_t,
                             uint32_t max, uint32_t *got, void *handle)
    {
        return read(true, value, buf, cap, max, got, handle);
    }
};

// The host's bloom filters through slots 30 to 33: each call is recorded in
// order, and an insertion checks that it runs under the filter's mutex.
// Filters are found by the entry's first id word; filter memory is laid
// out as the library reads it (handle, active word at 16, mutex at 64).
struct BloomHost {
    struct Filter {
        void *handle;
        uint64_t host0;
        int32_t active;
        uint8_t host1[44];
        os_mutex2 mutex;
    };
    std::map<uint32_t, Filter *> filters;
    std::vector<std::string> calls; // "get id1", "pass f us", "add f fold", "end f"
    std::vector<uint32_t> added;
    int unlocked_adds = 0;
    void *last_host = nullptr;

    static BloomHost *&current()
    {
        static BloomHost *h = nullptr;
        return h;
    }
    BloomHost() { current() = this; }
    ~BloomHost() { current() = nullptr; }
    BloomHost(const BloomHost &) = delete;
    BloomHost &operator=(const BloomHost &) = delete;

    // Fills slots 30 to 33; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.bloom_add = &add;
        global_dta_hook.bloom_get = &get;
        global_dta_hook.bloom_end = &end;
        global_dta_hook.bloom_pass = &pass;
    }
    static int index_of(void *p)
    {
        int i = 0;
        for (auto &[id, f] : current()->filters) {
            if (f == p || &f->handle == p || f->handle == p)
                return static_cast<int>(id);
            ++i;
        }
        return -1;
    }

  private:
    static void add(void *bits, uint32_t fold)
    {
        BloomHost *h = current();
        for (auto &[id, f] : h->filters) {
            if (f->handle == bits && pthread_mutex_trylock(&f->mutex.mutex) == 0) {
                // The library must hold the filter's mutex here.
                h->unlocked_adds++;
                pthread_mutex_unlock(&f->mutex.mutex);
            }
        }
        h->calls.push_back("add " + std::to_string(index_of(bits)));
        h->added.push_back(fold);
    }
    static void *get(void *host, uint32_t id1, uint32_t id2)
    {
        BloomHost *h = current();
        h->last_host = host;
        h->calls.push_back("get " + std::to_string(id1) + "," + std::to_string(id2));
        auto it = h->filters.find(id1);
        return it == h->filters.end() ? nullptr : it->second;
    }
    static void end(void *f, uint64_t)
    {
        current()->calls.push_back("end " + std::to_string(index_of(f)));
    }
    static void pass(void *f, uint64_t us)
    {
        if (us == 0)
            ADD_FAILURE() << "a fold's time counts at least 1 microsecond";
        current()->calls.push_back("pass " + std::to_string(index_of(f)));
    }
};

} // namespace wvtest
