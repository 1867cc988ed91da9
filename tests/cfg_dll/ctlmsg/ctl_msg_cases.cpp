/*
 * Builds the table of round-trip cases for the control-message codecs. Each Case pairs encoded
 * bytes with a get lambda that parses them with every optional output null and a check lambda that
 * parses them fully and compares each field with the values that were written. Each case also
 * lists the offset and width of every count or length field in the bytes. Inputs that the lambdas
 * read after the builder returns are held in shared_ptr, static arrays or by-value captures.
 * all_cases gathers the groups in a fixed order: header, state, archive, apply, then commands.
 */
#include "ctl_msg_cases.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "ctl_msg_test_util.h"
#include "wv/ctl_msg.h"

namespace ctltest
{
namespace
{

// Distinct values, so that two fields swapped show.
constexpr uint64_t U(int i)
{
    // U(1) is 0x1102030405060708. Every byte differs and the high byte is never zero, so a
    // byte-order or width slip changes the value. Overflow wraps, as for any unsigned.
    return 0x0102030405060708ull * static_cast<uint64_t>(i) + 0x1000000000000000ull;
}
constexpr int32_t I(int i)
{
    // Negative for any positive i, e.g. I(1) = -1000003, so a lost sign extension shows.
    return -1000003 * i;
}
constexpr int16_t H(int i)
{
    // H(23) = -6923 is still inside int16 range.
    return static_cast<int16_t>(-301 * i);
}

nmsg_text T(const char *s)
{
    // The length excludes the terminator, and ptr points into the caller's string without copying
    // it.
    return {s, static_cast<uint32_t>(strlen(s))};
}

void eq_text(nmsg_text got, const char *want, const char *what)
{
    EXPECT_EQ(view(got.ptr, got.len), std::string(want)) << what;
}

std::vector<uint8_t> buf_of(size_t n)
{
    return std::vector<uint8_t>(n, 0xCD);
}

// Unscrambles an enveloped message as a receiver does first.
std::vector<uint8_t> received(std::vector<uint8_t> b, int32_t total)
{
    b.resize(static_cast<size_t>(total));
    EXPECT_EQ(nmsg_udp_unenvelope(b.data(), static_cast<uint32_t>(total)), 0);
    return b;
}

void header_is(uint16_t cmd, int32_t sv, const char *name, int16_t wcmd, int32_t wsv,
               const char *wname)
{
    // wcmd is cast to uint16_t so that it compares with the unsigned command read back.
    EXPECT_EQ(cmd, static_cast<uint16_t>(wcmd));
    EXPECT_EQ(sv, wsv);
    EXPECT_STREQ(name, wname);
}

void dest_eq(const nmsg_arch_dest &a, const nmsg_arch_dest &b)
{
    // ASSERT stops the comparison on a count mismatch, so the loop never reads members the other
    // side did not fill.
    ASSERT_EQ(a.n_member, b.n_member);
    EXPECT_STREQ(a.name, b.name);
    for (int i = 0; i < a.n_member; i++) {
        EXPECT_STREQ(a.member_name[i], b.member_name[i]);
        EXPECT_EQ(a.member_value[i], b.member_value[i]);
    }
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
}

void stat_eq(const nmsg_arch_send_stat &a, const nmsg_arch_send_stat &b)
{
    EXPECT_EQ(a.v1, b.v1);
    EXPECT_EQ(a.v2, b.v2);
    EXPECT_EQ(view(a.v3.ptr, a.v3.len), view(b.v3.ptr, b.v3.len));
    EXPECT_EQ(a.v4, b.v4);
    // The fifteen u64 fields are gathered in the same order make_stat fills them, so a failure
    // names the index into this list.
    const uint64_t wa[] = {a.v5,  a.v6,  a.v7,  a.v8,  a.v9,  a.v10, a.v13, a.v14,
                           a.v15, a.v16, a.v19, a.v20, a.v21, a.v22, a.v23};
    const uint64_t wb[] = {b.v5,  b.v6,  b.v7,  b.v8,  b.v9,  b.v10, b.v13, b.v14,
                           b.v15, b.v16, b.v19, b.v20, b.v21, b.v22, b.v23};
    for (size_t i = 0; i < sizeof wa / sizeof wa[0]; i++)
        EXPECT_EQ(wa[i], wb[i]) << i;
    EXPECT_EQ(a.v11, b.v11);
    EXPECT_EQ(a.v12, b.v12);
    EXPECT_EQ(a.v17, b.v17);
    EXPECT_EQ(a.v18, b.v18);
}

// For seed 2 and 16 members the member values run 32..47. a is U(seed) and b is seed + 100, so
// each destination is distinct.
nmsg_arch_dest make_dest(int seed, int members)
{
    nmsg_arch_dest d;
    memset(&d, 0, sizeof d);
    d.n_member = static_cast<uint8_t>(members);
    snprintf(d.name, sizeof d.name, "dest%d", seed);
    for (int i = 0; i < members; i++) {
        snprintf(d.member_name[i], sizeof d.member_name[i], "inst_%d_%d", seed, i);
        d.member_value[i] = static_cast<uint8_t>(seed * 16 + i);
    }
    d.a = U(seed);
    d.b = static_cast<uint8_t>(seed + 100);
    return d;
}

nmsg_arch_send_stat make_stat(int seed, const char *text)
{
    nmsg_arch_send_stat s;
    memset(&s, 0, sizeof s);
    s.v1 = static_cast<uint8_t>(seed);
    s.v2 = I(seed);
    // v3 borrows the caller's string, so text must outlive the returned stat.
    s.v3 = T(text);
    s.v4 = I(seed + 1);
    uint64_t *w[] = {&s.v5,  &s.v6,  &s.v7,  &s.v8,  &s.v9,  &s.v10, &s.v13, &s.v14,
                     &s.v15, &s.v16, &s.v19, &s.v20, &s.v21, &s.v22, &s.v23};
    for (size_t i = 0; i < sizeof w / sizeof w[0]; i++)
        *w[i] = U(seed * 20 + static_cast<int>(i));
    s.v11 = I(seed + 2);
    s.v12 = I(seed + 3);
    s.v17 = I(seed + 4);
    s.v18 = I(seed + 5);
    return s;
}

// Offsets of the member counts of a list of entries with send status.
void add_entry_counts(std::vector<Field> &f, size_t at, const nmsg_arch_dest &d, bool typed,
                      const nmsg_arch_send_stat &s, size_t *end)
{
    // Bare destination bytes: 1 count + 16 name + 8 + 1 = 26, plus a leading kind byte when typed,
    // plus 17 per member. The status follows: 5 bytes, a 2-byte text length, the text, then 140
    // more (147 + text). For make_dest(1, 2) typed with "status one", entry = 27 + 34 = 61: the
    // count is at at + 1, the text length at at + 66 and the end at at + 218.
    const size_t entry = (typed ? 27u : 26u) + 17u * d.n_member;
    f.push_back({at + (typed ? 1 : 0), 1});
    f.push_back({at + entry + 5, 2}); // the status text
    *end = at + entry + 147 + s.v3.len;
}

void add_header_cases(std::vector<Case> &out)
{
    {
        Case c;
        c.name = "header";
        c.bytes = buf_of(64);
        // The 64-byte buffer is kept whole, and the header fill is expected to use exactly those
        // 64 bytes.
        nmsg_udp_fill_msg_header(c.bytes.data(), 212, 77, "watcher1");
        c.get = [](const uint8_t *m, uint32_t n) {
            return nmsg_udp_get_msg_header(m, n, nullptr, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t n) {
            uint16_t cmd;
            int32_t sv, env;
            uint16_t toff;
            char name[17];
            ASSERT_EQ(nmsg_udp_get_msg_header(m, n, &cmd, &sv, name, &env, &toff), 0);
            header_is(cmd, sv, name, 212, 77, "watcher1");
        };
        out.push_back(std::move(c));
    }
}

void add_state_cases(std::vector<Case> &out)
{
    {
        Case c;
        c.name = "svr_info_new";
        // Held in a shared_ptr so the check lambda can keep the struct alive after this block ends
        // without copying it.
        auto in = std::make_shared<nmsg_svr_info_new>();
        memset(in.get(), 0, sizeof *in);
        in->v1 = U(1), in->v2 = U(2), in->v3 = U(3), in->v4 = U(4), in->v5 = U(5);
        in->v6 = 6, in->v7 = 7, in->v8 = 8, in->v9 = I(9), in->v10 = 10, in->v11 = 11;
        in->v12 = 12, in->v13 = I(13), in->v15 = 15;
        strcpy(in->v14, "the server text");
        c.bytes = buf_of(512);
        // The message has a fixed size of 512, and the getter returns the same 512.
        EXPECT_EQ(nmsg_udp_fill_svr_info_new(c.bytes.data(), 48, 3, "inst", in.get()), 512);
        c.get = [](const uint8_t *m, uint32_t n) {
            return nmsg_udp_get_svr_info_new(m, n, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [in](const uint8_t *m, uint32_t n) {
            nmsg_svr_info_new o;
            uint16_t cmd;
            int32_t sv;
            char name[17];
            ASSERT_EQ(nmsg_udp_get_svr_info_new(m, n, &cmd, &sv, name, &o), 512);
            header_is(cmd, sv, name, 48, 3, "inst");
            EXPECT_EQ(o.v1, in->v1);
            EXPECT_EQ(o.v2, in->v2);
            EXPECT_EQ(o.v3, in->v3);
            EXPECT_EQ(o.v4, in->v4);
            EXPECT_EQ(o.v5, in->v5);
            EXPECT_EQ(o.v6, 6);
            EXPECT_EQ(o.v7, 7);
            EXPECT_EQ(o.v8, 8);
            EXPECT_EQ(o.v9, in->v9);
            EXPECT_EQ(o.v10, 10);
            EXPECT_EQ(o.v11, 11);
            EXPECT_EQ(o.v12, 12);
            EXPECT_EQ(o.v13, in->v13);
            EXPECT_STREQ(o.v14, "the server text");
            EXPECT_EQ(o.v15, 15);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "svr2_bro";
        // in stores raw pointers into these vectors. The lambdas capture the shared_ptrs so those
        // pointers stay valid for as long as the case exists.
        auto list12 =
            std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{I(1), I(2), I(3)});
        auto items = std::make_shared<std::vector<nmsg_svr2_item>>(2);
        for (int i = 0; i < 2; i++) {
            nmsg_svr2_item &it = (*items)[static_cast<size_t>(i)];
            memset(&it, 0, sizeof it);
            // 0x100 + i goes out in one byte, so the check compares only the low byte (0x101
            // becomes 0x01).
            it.v1 = 0x100 + i;
            it.v2 = U(i + 1);
            it.v3 = I(i + 1);
            it.v4 = U(i + 9);
            snprintf(it.v5, sizeof it.v5, "item-name-%d", i);
            for (int j = 0; j < 64; j++)
                it.v6[j] = static_cast<uint8_t>(i + j);
            snprintf(it.v7, sizeof it.v7, "text of item %d", i);
        }
        auto list13 = std::make_shared<std::vector<int16_t>>(std::vector<int16_t>{H(5), H(6)});
        nmsg_svr2_bro in;
        memset(&in, 0, sizeof in);
        in.v1 = I(1), in.v2 = H(2), in.v3 = H(3), in.v4 = I(4), in.v5 = H(5), in.v6 = H(6);
        in.v7 = H(7), in.v8 = I(8), in.v9 = H(9), in.v10 = H(10), in.v11 = H(11);
        in.n1 = 3, in.list12 = list12->data(), in.n2 = 2, in.items = items->data();
        in.list13 = list13->data(), in.v14 = I(14);
        std::vector<uint8_t> b = buf_of(1024);
        const int32_t body = nmsg_upd_fill_svr2_bro_msg(b.data(), 9, 47, "svr", &in);
        // 64 + 30 + 12 + 2 + 2 × 125 + 8 = 366 bytes of body, before the envelope is added.
        EXPECT_EQ(body, 64 + 30 + 12 + 2 + 2 * (1 + 8 + 4 + 8 + 24 + 64 + 2 + 14) + 4 + 4);
        const int32_t total = nmsg_udp_envelope(b.data(), static_cast<uint32_t>(body), 0, nullptr,
                                                nullptr, 0, 0, nullptr);
        c.bytes = received(b, total);
        // need keeps the body length, while bytes stays as long as the enveloped total.
        c.need = static_cast<size_t>(body);
        // n1 is at 92, ahead of the three 4-byte list12 values. n2 is at 92 + 2 + 12 = 106. Offset
        // 31 falls inside the 64-byte header.
        c.counts = {{92, 2}, {92 + 2 + 12, 2}, {31, 2}, {108 + 109, 2}};
        auto get = [](const uint8_t *m, uint32_t n, nmsg_svr2_bro *o) {
            return nmsg_upd_get_svr2_bro_msg(m, n, nullptr, nullptr, nullptr, o);
        };
        c.get = [get](const uint8_t *m, uint32_t n) {
            int32_t l12[3];
            nmsg_svr2_item it[2];
            int16_t l13[2];
            nmsg_svr2_bro o;
            memset(&o, 0, sizeof o);
            // Capacities of 3 and 2 match the counts sent, and the memset leaves every other
            // pointer null.
            o.list12 = l12, o.list12_cap = 3, o.items = it, o.list13 = l13, o.items_cap = 2;
            return get(m, n, &o);
        };
        c.check = [in, items, list12, list13](const uint8_t *m, uint32_t n) {
            int32_t l12[3];
            nmsg_svr2_item it[2];
            int16_t l13[2];
            nmsg_svr2_bro o;
            memset(&o, 0, sizeof o);
            o.list12 = l12, o.list12_cap = 3, o.items = it, o.list13 = l13, o.items_cap = 2;
            int32_t sv;
            uint16_t cmd;
            char name[17];
            // This getter takes the server value before the command, unlike the others. On success
            // it returns 0, not a length.
            ASSERT_EQ(nmsg_upd_get_svr2_bro_msg(m, n, &sv, &cmd, name, &o), 0);
            header_is(cmd, sv, name, 47, 9, "svr");
            EXPECT_EQ(o.v1, in.v1);
            EXPECT_EQ(o.v2, in.v2);
            EXPECT_EQ(o.v3, in.v3);
            EXPECT_EQ(o.v4, in.v4);
            EXPECT_EQ(o.v5, in.v5);
            EXPECT_EQ(o.v6, in.v6);
            EXPECT_EQ(o.v7, in.v7);
            EXPECT_EQ(o.v8, in.v8);
            EXPECT_EQ(o.v9, in.v9);
            EXPECT_EQ(o.v10, in.v10);
            EXPECT_EQ(o.v11, in.v11);
            ASSERT_EQ(o.n1, 3);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(l12[i], (*list12)[static_cast<size_t>(i)]);
            ASSERT_EQ(o.n2, 2);
            for (int i = 0; i < 2; i++) {
                const nmsg_svr2_item &w = (*items)[static_cast<size_t>(i)];
                EXPECT_EQ(it[i].v1, w.v1 & 0xFF);
                EXPECT_EQ(it[i].v2, w.v2);
                EXPECT_EQ(it[i].v3, w.v3);
                EXPECT_EQ(it[i].v4, w.v4);
                EXPECT_STREQ(it[i].v5, w.v5);
                EXPECT_EQ(memcmp(it[i].v6, w.v6, 64), 0);
                EXPECT_STREQ(it[i].v7, w.v7);
                EXPECT_EQ(l13[i], (*list13)[static_cast<size_t>(i)]);
            }
            EXPECT_EQ(o.v14, in.v14);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "watch_global";
        nmsg_watch_global in;
        memset(&in, 0, sizeof in);
        in.v1 = T("GRP1");
        memcpy(in.v2, "abcdefghijklmnopqrstuvwx", 24);
        in.v3 = 3, in.v4 = 4, in.v5 = U(5), in.v6 = I(6), in.v7 = I(7), in.v8 = H(8);
        in.v9 = H(9), in.v10 = H(10), in.v11 = I(11), in.v12 = H(12), in.v13 = 13, in.v14 = 14;
        // A null pointer with length 5 is expected back as empty text, as is the empty v21.
        in.v15 = T("fifteen"), in.v16 = {nullptr, 5}, in.v17 = T("17");
        in.v18 = I(18), in.v19 = I(19), in.v20 = I(20), in.v21 = T(""), in.v22 = T("twenty-two");
        in.v23 = H(23);
        c.bytes = buf_of(512);
        const int32_t n = nmsg_udp_fill_watch_global_msg(c.bytes.data(), 45, 1, "w", &in);
        // 169 bytes in all. The texts add 4 + 7 + 2 + 0 + 10 of the total.
        EXPECT_EQ(n, 64 + 62 + 9 + 2 + 4 + 12 + 2 + 12 + 2);
        c.bytes.resize(static_cast<size_t>(n));
        // The header's stated length is set to n before the case is used. The getter must then
        // return exactly that length.
        nmsg_udp_set_len(c.bytes.data(), n);
        c.counts = {{64, 2}, {126, 2}, {126 + 9, 2}, {126 + 11 + 4 + 12 + 2, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_watch_global_msg(m, len, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [in](const uint8_t *m, uint32_t len) {
            nmsg_watch_global o;
            uint16_t cmd;
            int32_t sv;
            char name[17];
            ASSERT_EQ(nmsg_udp_get_watch_global_msg(m, len, &cmd, &sv, name, &o),
                      static_cast<int32_t>(len));
            header_is(cmd, sv, name, 45, 1, "w");
            eq_text(o.v1, "GRP1", "v1");
            EXPECT_EQ(memcmp(o.v2, in.v2, 24), 0);
            EXPECT_EQ(o.v3, 3);
            EXPECT_EQ(o.v4, 4);
            EXPECT_EQ(o.v5, in.v5);
            EXPECT_EQ(o.v6, in.v6);
            EXPECT_EQ(o.v7, in.v7);
            EXPECT_EQ(o.v8, in.v8);
            EXPECT_EQ(o.v9, in.v9);
            EXPECT_EQ(o.v10, in.v10);
            EXPECT_EQ(o.v11, in.v11);
            EXPECT_EQ(o.v12, in.v12);
            EXPECT_EQ(o.v13, 13);
            EXPECT_EQ(o.v14, 14);
            eq_text(o.v15, "fifteen", "v15");
            eq_text(o.v16, "", "v16 (null)");
            eq_text(o.v17, "17", "v17");
            EXPECT_EQ(o.v18, in.v18);
            EXPECT_EQ(o.v19, in.v19);
            EXPECT_EQ(o.v20, in.v20);
            eq_text(o.v21, "", "v21");
            eq_text(o.v22, "twenty-two", "v22");
            EXPECT_EQ(o.v23, in.v23);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "primary_global";
        c.bytes = buf_of(64);
        const int32_t n =
            nmsg_udp_fill_primary_global_msg(c.bytes.data(), I(1), T("prim"), 3, H(4), H(5), H(6));
        // 4 v1 + 2 length + 1 + 3 × 2 = 13 fixed bytes, plus "prim".
        EXPECT_EQ(n, 13 + 4);
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{4, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_primary_global_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            int32_t v1;
            nmsg_text v2;
            uint8_t v3;
            int16_t v4, v5, v6;
            ASSERT_EQ(nmsg_udp_get_primary_global_msg(m, len, &v1, &v2, &v3, &v4, &v5, &v6), 17);
            EXPECT_EQ(v1, I(1));
            eq_text(v2, "prim", "name");
            EXPECT_EQ(v3, 3);
            EXPECT_EQ(v4, H(4));
            EXPECT_EQ(v5, H(5));
            EXPECT_EQ(v6, H(6));
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "watch_ep";
        nmsg_watch_ep in;
        memset(&in, 0, sizeof in);
        in.v1 = T("instance_a"), in.v2 = 2, in.v3 = 3, in.v4 = 4, in.v5 = I(5), in.v6 = 6;
        in.v7 = 7, in.v8 = 8, in.v9 = U(9), in.v10 = U(10), in.v11 = U(11), in.v12 = U(12);
        in.v13 = I(13), in.v14 = I(14), in.v15 = I(15), in.v16 = T("ep text");
        c.bytes = buf_of(256);
        const int32_t n = nmsg_udp_fill_watch_ep_msg(c.bytes.data(), &in);
        // The v1 length is at 0 and "instance_a" follows. The v16 length sits at 56 + 10 = 66, so
        // the total is 58 + 10 + 7 = 75.
        EXPECT_EQ(n, 58 + 10 + 7);
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{0, 2}, {56 + 10, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_watch_ep_msg(m, len, nullptr);
        };
        c.check = [in](const uint8_t *m, uint32_t len) {
            nmsg_watch_ep o;
            ASSERT_EQ(nmsg_udp_get_watch_ep_msg(m, len, &o), 75);
            eq_text(o.v1, "instance_a", "v1");
            EXPECT_EQ(o.v2, 2);
            EXPECT_EQ(o.v3, 3);
            EXPECT_EQ(o.v4, 4);
            EXPECT_EQ(o.v5, in.v5);
            EXPECT_EQ(o.v6, 6);
            EXPECT_EQ(o.v7, 7);
            EXPECT_EQ(o.v8, 8);
            EXPECT_EQ(o.v9, in.v9);
            EXPECT_EQ(o.v10, in.v10);
            EXPECT_EQ(o.v11, in.v11);
            EXPECT_EQ(o.v12, in.v12);
            EXPECT_EQ(o.v13, in.v13);
            EXPECT_EQ(o.v14, in.v14);
            EXPECT_EQ(o.v15, in.v15);
            eq_text(o.v16, "ep text", "v16");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "primary_ep";
        nmsg_primary_ep in;
        memset(&in, 0, sizeof in);
        in.v1 = T("p1"), in.v2 = 2, in.v3 = 3, in.v4 = 4, in.v5 = 5;
        in.v6 = U(6), in.v7 = U(7), in.v8 = U(8), in.v9 = U(9);
        c.bytes = buf_of(128);
        const int32_t n = nmsg_udp_fill_primary_ep_msg(c.bytes.data(), &in);
        EXPECT_EQ(n, 40);
        c.bytes.resize(40);
        c.counts = {{0, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_primary_ep_msg(m, len, nullptr);
        };
        c.check = [in](const uint8_t *m, uint32_t len) {
            nmsg_primary_ep o;
            ASSERT_EQ(nmsg_udp_get_primary_ep_msg(m, len, &o), 40);
            eq_text(o.v1, "p1", "v1");
            EXPECT_EQ(o.v2, 2);
            EXPECT_EQ(o.v3, 3);
            EXPECT_EQ(o.v4, 4);
            EXPECT_EQ(o.v5, 5);
            EXPECT_EQ(o.v6, in.v6);
            EXPECT_EQ(o.v7, in.v7);
            EXPECT_EQ(o.v8, in.v8);
            EXPECT_EQ(o.v9, in.v9);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "wsc_info";
        c.bytes = buf_of(64);
        EXPECT_EQ(nmsg_udp_fill_wsc_info(c.bytes.data(), 1, 2, 3, "node-a", "10.0.0.1", 6), 20);
        c.bytes.resize(20);
        c.counts = {{3, 1}, {10, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_wsc_info(m, len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            uint8_t a, b, d, f;
            char t1[NMSG_WSC_TEXT_SLOT], t2[NMSG_WSC_TEXT_SLOT];
            ASSERT_EQ(nmsg_udp_get_wsc_info(m, len, &a, &b, &d, t1, t2, &f), 20);
            EXPECT_EQ(a, 1);
            EXPECT_EQ(b, 2);
            EXPECT_EQ(d, 3);
            EXPECT_STREQ(t1, "node-a");
            EXPECT_STREQ(t2, "10.0.0.1");
            EXPECT_EQ(f, 6);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "primary_wsc_info";
        c.bytes = buf_of(64);
        // Three bytes, a 1-byte length at 3 and the 12-byte name: 16.
        EXPECT_EQ(nmsg_udp_fill_primary_wsc_info(c.bytes.data(), 7, 8, 9, "primary-host"), 16);
        c.bytes.resize(16);
        c.counts = {{3, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_primary_wsc_info(m, len, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            uint8_t a, b, d;
            char t[NMSG_PWSC_TEXT_SLOT];
            ASSERT_EQ(nmsg_udp_get_primary_wsc_info(m, len, &a, &b, &d, t), 16);
            EXPECT_EQ(a, 7);
            EXPECT_EQ(b, 8);
            EXPECT_EQ(d, 9);
            EXPECT_STREQ(t, "primary-host");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "detach_info";
        // A 16-character name fills its slot with no terminator, and an empty one is all zeros.
        // The receiver's 17-byte slots give back terminated strings.
        const char names[3][17] = {"inst1", "0123456789abcdef", ""};
        c.bytes = buf_of(64);
        // 2 count bytes + 3 × 16 fixed name slots = 50, which matches the size calculation for 3
        // names.
        EXPECT_EQ(nmsg_udp_fill_detach_info(c.bytes.data(), 3, names), 50);
        EXPECT_EQ(nmsg_udp_detach_info_len_calc(3), 50);
        c.bytes.resize(50);
        c.counts = {{0, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            char o[3][17];
            return nmsg_udp_get_detach_info(m, len, nullptr, o, 3);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            char o[3][17];
            int16_t n;
            ASSERT_EQ(nmsg_udp_get_detach_info(m, len, &n, o, 3), 50);
            EXPECT_EQ(n, 3);
            EXPECT_STREQ(o[0], "inst1");
            EXPECT_STREQ(o[1], "0123456789abcdef");
            EXPECT_STREQ(o[2], "");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "pub_key";
        uint8_t key[64];
        for (int i = 0; i < 64; i++)
            key[i] = static_cast<uint8_t>(255 - i);
        c.bytes = buf_of(256);
        // 64 header + 2 length + "keyname" (7) + 64 key bytes = 137.
        EXPECT_EQ(nmsg_udp_fill_pub_key_info(c.bytes.data(), 218, 4, "mon", "keyname", key), 137);
        c.bytes.resize(137);
        c.counts = {{64, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_pub_key_info(m, len, nullptr, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [key](const uint8_t *m, uint32_t len) {
            uint16_t cmd;
            int32_t sv;
            char sname[17], name[17];
            uint8_t k[64];
            ASSERT_EQ(nmsg_udp_get_pub_key_info(m, len, &cmd, &sv, sname, name, k), 137);
            header_is(cmd, sv, sname, 218, 4, "mon");
            EXPECT_STREQ(name, "keyname");
            EXPECT_EQ(memcmp(k, key, 64), 0);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "log_info";
        c.bytes = buf_of(256);
        // 64 header, the name length at 64, "keyname"… "logname" (7), the text length at 73 and 17
        // text bytes: 92.
        EXPECT_EQ(nmsg_udp_fill_log_info(c.bytes.data(), 40, 5, "inst", "logname",
                                         T("a line of the log")),
                  68 + 7 + 17);
        c.bytes.resize(92);
        c.counts = {{64, 2}, {64 + 2 + 7, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_log_info(m, len, nullptr, nullptr, nullptr, nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            uint16_t cmd;
            int32_t sv;
            char sname[17], name[17];
            nmsg_text t;
            ASSERT_EQ(nmsg_udp_get_log_info(m, len, &cmd, &sv, sname, name, &t), 92);
            header_is(cmd, sv, sname, 40, 5, "inst");
            EXPECT_STREQ(name, "logname");
            eq_text(t, "a line of the log", "text");
        };
        out.push_back(std::move(c));
    }
}

void add_arch_cases(std::vector<Case> &out)
{
    // Two, sixteen and zero members cover the smallest, largest and an in-between entry. The
    // vectors are shared by several cases through capture.
    auto d = std::make_shared<std::vector<nmsg_arch_dest>>(
        std::vector<nmsg_arch_dest>{make_dest(1, 2), make_dest(2, 16), make_dest(3, 0)});
    auto s = std::make_shared<std::vector<nmsg_arch_send_stat>>(std::vector<nmsg_arch_send_stat>{
        make_stat(1, "status one"), make_stat(2, ""), make_stat(3, "three")});
    auto kinds = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{11, 12, 13});
    {
        Case c;
        c.name = "arch_send_info";
        c.bytes = buf_of(256);
        // 147 status bytes + "status one" (10) = 157. The text length is at 5.
        EXPECT_EQ(nmsg_udp_arch_send_info_fill(c.bytes.data(), &(*s)[0]), 157);
        c.bytes.resize(157);
        c.counts = {{5, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_arch_send_info_get(m, len, nullptr);
        };
        c.check = [s](const uint8_t *m, uint32_t len) {
            nmsg_arch_send_stat o;
            ASSERT_EQ(nmsg_udp_arch_send_info_get(m, len, &o), 157);
            stat_eq(o, (*s)[0]);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "arch_info";
        c.bytes = buf_of(4096);
        const int32_t n = nmsg_udp_fill_arch_info(c.bytes.data(), H(1), 2, kinds->data(), d->data(),
                                                  s->data(), 1, d->data() + 2, s->data() + 2);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, nmsg_udp_arch_info_len_calc(2, 1, 0, 0));
        c.bytes.resize(static_cast<size_t>(n));
        // Traced: entry 0 runs from 4 to 4 + 218 = 222, and entry 1 to 222 + (299 + 147) = 668.
        // The second count is at 668, and entry 2 runs from 670 to 670 + 26 + 152 = 848 = n.
        size_t at = 4, end = 0;
        c.counts = {{2, 2}};
        add_entry_counts(c.counts, at, (*d)[0], true, (*s)[0], &end);
        add_entry_counts(c.counts, end, (*d)[1], true, (*s)[1], &end);
        c.counts.push_back({end, 2});
        add_entry_counts(c.counts, end + 2, (*d)[2], false, (*s)[2], &end);
        EXPECT_EQ(end, static_cast<size_t>(n));
        c.get = [](const uint8_t *m, uint32_t len) {
            uint8_t k[2];
            nmsg_arch_dest d1[2], d2[1];
            nmsg_arch_send_stat s1[2], s2[1];
            // The capacities 2 and 1 equal the counts sent, so a parse that honours them fits
            // exactly.
            return nmsg_udp_get_arch_info(m, len, nullptr, nullptr, k, d1, s1, 2, nullptr, d2, s2,
                                          1);
        };
        c.check = [d, s, kinds, n](const uint8_t *m, uint32_t len) {
            uint8_t k[2];
            nmsg_arch_dest d1[2], d2[1];
            nmsg_arch_send_stat s1[2], s2[1];
            int16_t v1, n1, n2;
            ASSERT_EQ(nmsg_udp_get_arch_info(m, len, &v1, &n1, k, d1, s1, 2, &n2, d2, s2, 1), n);
            EXPECT_EQ(v1, H(1));
            ASSERT_EQ(n1, 2);
            ASSERT_EQ(n2, 1);
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(k[i], (*kinds)[static_cast<size_t>(i)]);
                dest_eq(d1[i], (*d)[static_cast<size_t>(i)]);
                stat_eq(s1[i], (*s)[static_cast<size_t>(i)]);
            }
            dest_eq(d2[0], (*d)[2]);
            stat_eq(s2[0], (*s)[2]);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "sync_arch_info";
        c.bytes = buf_of(4096);
        // A count at 0, then two typed entries: 2 + 218 + 446 = 666 bytes.
        const int32_t n =
            nmsg_udp_fill_sync_arch_info(c.bytes.data(), 2, kinds->data(), d->data(), s->data());
        ASSERT_GT(n, 0);
        c.bytes.resize(static_cast<size_t>(n));
        size_t end = 0;
        c.counts = {{0, 2}};
        add_entry_counts(c.counts, 2, (*d)[0], true, (*s)[0], &end);
        add_entry_counts(c.counts, end, (*d)[1], true, (*s)[1], &end);
        EXPECT_EQ(end, static_cast<size_t>(n));
        c.get = [](const uint8_t *m, uint32_t len) {
            uint8_t k[2];
            nmsg_arch_dest dd[2];
            nmsg_arch_send_stat ss[2];
            return nmsg_udp_get_sync_arch_info(m, len, nullptr, k, dd, ss, 2);
        };
        c.check = [d, s, kinds, n](const uint8_t *m, uint32_t len) {
            uint8_t k[2];
            nmsg_arch_dest dd[2];
            nmsg_arch_send_stat ss[2];
            int16_t cnt;
            ASSERT_EQ(nmsg_udp_get_sync_arch_info(m, len, &cnt, k, dd, ss, 2), n);
            ASSERT_EQ(cnt, 2);
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(k[i], (*kinds)[static_cast<size_t>(i)]);
                dest_eq(dd[i], (*d)[static_cast<size_t>(i)]);
                stat_eq(ss[i], (*s)[static_cast<size_t>(i)]);
            }
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "subscb_arch_info";
        const uint64_t pairs[6] = {U(1), U(2), U(3), U(4), U(5), U(6)};
        c.bytes = buf_of(4096);
        const int32_t n =
            nmsg_udp_fill_subscb_arch_info(c.bytes.data(), 2, d->data(), s->data(), H(7), 3, pairs);
        ASSERT_GT(n, 0);
        c.bytes.resize(static_cast<size_t>(n));
        size_t end = 0;
        c.counts = {{0, 2}};
        add_entry_counts(c.counts, 2, (*d)[0], false, (*s)[0], &end);
        c.counts.push_back({end + 2, 2});
        // Skips the 2-byte value, the 2-byte pair count and three pairs (48 bytes) that follow
        // each entry.
        end += 4 + 48;
        add_entry_counts(c.counts, end, (*d)[1], false, (*s)[1], &end);
        c.counts.push_back({end + 2, 2});
        // Entry 0 ends at 219, and 219 + 52 = 271 starts entry 1. That entry ends at 716, and 716
        // + 52 = 768 = n.
        EXPECT_EQ(end + 4 + 48, static_cast<size_t>(n));
        c.get = [](const uint8_t *m, uint32_t len) {
            nmsg_arch_dest dd[2];
            nmsg_arch_send_stat ss[2];
            // Six u64 give room for the three pairs sent, the last argument being that pair room.
            uint64_t p[6];
            return nmsg_udp_get_subscb_arch_info(m, len, nullptr, dd, ss, 2, nullptr, nullptr, p,
                                                 3);
        };
        c.check = [d, s, n, pairs](const uint8_t *m, uint32_t len) {
            nmsg_arch_dest dd[2];
            nmsg_arch_send_stat ss[2];
            uint64_t p[6];
            int16_t cnt, value, np;
            ASSERT_EQ(nmsg_udp_get_subscb_arch_info(m, len, &cnt, dd, ss, 2, &value, &np, p, 3), n);
            ASSERT_EQ(cnt, 2);
            for (int i = 0; i < 2; i++) {
                dest_eq(dd[i], (*d)[static_cast<size_t>(i)]);
                stat_eq(ss[i], (*s)[static_cast<size_t>(i)]);
            }
            EXPECT_EQ(value, H(7));
            ASSERT_EQ(np, 3);
            EXPECT_EQ(memcmp(p, pairs, sizeof p), 0);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "arch_info_ex";
        const uint8_t cc[3] = {21, 22, 23}, dd[3] = {31, 32, 33};
        c.bytes = buf_of(4096);
        const int32_t n = nmsg_udp_fill_arch_info_ex(c.bytes.data(), H(1), 3, 0, 0, kinds->data(),
                                                     d->data(), cc, dd);
        // Each entry is 29 + 17 per member: 63 for two members, 301 for sixteen and 29 for none,
        // after the 6-byte header. Mode 0 with 3 carries three entries.
        EXPECT_EQ(n, 6 + (29 + 34) + 301 + 29);
        EXPECT_LE(n, nmsg_udp_arch_info_len_calc_ex(3));
        c.bytes.resize(static_cast<size_t>(n));
        // The count at 2, then each entry's member count one byte past its kind byte: 7, 70 and
        // 371.
        c.counts = {{2, 2}, {7, 1}, {6 + 63 + 1, 1}, {6 + 63 + 301 + 1, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            uint8_t k[3], c1[3], d1[3];
            nmsg_arch_dest ds[3];
            return nmsg_udp_get_arch_info_ex(m, len, nullptr, nullptr, nullptr, 0, k, ds, c1, d1,
                                             3);
        };
        c.check = [d, kinds, n, cc, dd](const uint8_t *m, uint32_t len) {
            uint8_t k[3], c1[3], d1[3];
            nmsg_arch_dest ds[3];
            int16_t v1, v2, v3;
            ASSERT_EQ(nmsg_udp_get_arch_info_ex(m, len, &v1, &v2, &v3, 0, k, ds, c1, d1, 3), n);
            EXPECT_EQ(v1, H(1));
            EXPECT_EQ(v2, 3);
            EXPECT_EQ(v3, 0);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(k[i], (*kinds)[static_cast<size_t>(i)]);
                dest_eq(ds[i], (*d)[static_cast<size_t>(i)]);
                EXPECT_EQ(c1[i], cc[i]);
                EXPECT_EQ(d1[i], dd[i]);
            }
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "arch_arr (E and F)";
        Bytes b;
        // Command 206: a count byte at 64, then per item a length byte, two bytes read back as e
        // and f, and the name. "abc" holds e = 1 and f = 2, and the 16-byte name holds 3 and 4.
        b.head(206, 0, "m")
            .u8(2)
            .u8(3)
            .u8(1)
            .u8(2)
            .raw("abc")
            .u8(16)
            .u8(3)
            .u8(4)
            .raw("0123456789abcdef");
        b.set_len();
        c.bytes = b.b;
        c.counts = {{64, 1}, {65, 1}, {71, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            char names[8][17];
            uint8_t e[8], f[8];
            return nmsg_udp_get_arch_arr_info(m, len, nullptr, nullptr, names, e, f);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            char names[8][17];
            uint8_t e[8], f[8], n;
            uint16_t cmd;
            ASSERT_EQ(nmsg_udp_get_arch_arr_info(m, len, &cmd, &n, names, e, f), 0);
            EXPECT_EQ(cmd, 206);
            ASSERT_EQ(n, 2);
            EXPECT_STREQ(names[0], "abc");
            EXPECT_STREQ(names[1], "0123456789abcdef");
            EXPECT_EQ(e[0], 1);
            EXPECT_EQ(f[0], 2);
            EXPECT_EQ(e[1], 3);
            EXPECT_EQ(f[1], 4);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "last_recov";
        auto items = std::make_shared<std::vector<nmsg_last_recov>>(2);
        for (int i = 0; i < 2; i++) {
            nmsg_last_recov &it = (*items)[static_cast<size_t>(i)];
            memset(&it, 0, sizeof it);
            it.v1 = U(i), it.v2 = I(i + 1), it.v3 = I(i + 2), it.v4 = I(i + 3);
        }
        // The second text is exactly 512 bytes, where the archive test shows 513 being refused.
        memset((*items)[1].text, 'r', 512);
        strcpy((*items)[0].text, "recovered up to here");
        c.bytes = buf_of(2048);
        const int32_t n = nmsg_udp_fill_last_recov_info(c.bytes.data(), 2, items->data());
        // Each item is 22 fixed bytes, a 2-byte text length and the text: 2 + (24 + 20) + (24 +
        // 512) = 582.
        EXPECT_EQ(n, 2 + 24 + 20 + 24 + 512);
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{0, 2}, {2 + 22, 2}, {2 + 44 + 22, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            nmsg_last_recov o[2];
            return nmsg_udp_get_last_recov_info(m, len, nullptr, o, 2);
        };
        c.check = [items, n](const uint8_t *m, uint32_t len) {
            auto o = std::make_unique<nmsg_last_recov[]>(2);
            int16_t cnt;
            ASSERT_EQ(nmsg_udp_get_last_recov_info(m, len, &cnt, o.get(), 2), n);
            ASSERT_EQ(cnt, 2);
            for (size_t i = 0; i < 2; i++) {
                EXPECT_EQ(o[i].v1, (*items)[i].v1);
                EXPECT_EQ(o[i].v2, (*items)[i].v2);
                EXPECT_EQ(o[i].v3, (*items)[i].v3);
                EXPECT_EQ(o[i].v4, (*items)[i].v4);
                EXPECT_STREQ(o[i].text, (*items)[i].text);
            }
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "chg_march";
        const char *names[] = {"arch_a", "0123456789abcdefXYZW"};
        c.bytes = buf_of(256);
        const int32_t n =
            nmsg_udp_fill_chg_march_msg(c.bytes.data(), 100, 8, "mon", I(1), 2, I(3), 2, names);
        // "arch_a" costs 2 + 6, and the 20-character name is cut to 16 and costs 2 + 16, after 75
        // fixed bytes: 101.
        EXPECT_EQ(n, 75 + 8 + 18);
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{73, 2}, {75, 2}, {83, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            char o[2][17];
            return nmsg_udp_get_chg_march_msg(m, len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, o, 2);
        };
        c.check = [n](const uint8_t *m, uint32_t len) {
            char o[2][17], sname[17];
            uint16_t cmd;
            int32_t sv, v1, v3;
            uint8_t v2;
            int16_t cnt;
            ASSERT_EQ(
                nmsg_udp_get_chg_march_msg(m, len, &cmd, &sv, sname, &v1, &v2, &v3, &cnt, o, 2), n);
            header_is(cmd, sv, sname, 100, 8, "mon");
            EXPECT_EQ(v1, I(1));
            EXPECT_EQ(v2, 2);
            EXPECT_EQ(v3, I(3));
            ASSERT_EQ(cnt, 2);
            EXPECT_STREQ(o[0], "arch_a");
            EXPECT_STREQ(o[1], "0123456789abcdef");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "arch_send_pll";
        c.bytes = buf_of(128);
        // 64 header + 4 v1 + the 2-byte length at 68 + "dest_x" = 76.
        EXPECT_EQ(nmsg_udp_fill_arch_send_pll_msg(c.bytes.data(), 210, 2, "inst", I(4), "dest_x"),
                  76);
        c.bytes.resize(76);
        c.counts = {{68, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_arch_send_pll_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            uint16_t cmd;
            int32_t sv, v1;
            char sname[17], name[17];
            ASSERT_EQ(nmsg_udp_get_arch_send_pll_msg(m, len, &cmd, &sv, sname, &v1, name), 76);
            header_is(cmd, sv, sname, 210, 2, "inst");
            EXPECT_EQ(v1, I(4));
            EXPECT_STREQ(name, "dest_x");
        };
        out.push_back(std::move(c));
    }
}

rapply_stat make_rapply(int seed, int k)
{
    rapply_stat st;
    memset(&st, 0, sizeof st);
    st.n = 0;
    snprintf(st.name, sizeof st.name, "chan%d", seed);
    st.flag = static_cast<uint8_t>(seed);
    // Twenty-two u64 fields get distinct values from U. Each seed uses its own block of 40
    // indices.
    uint64_t *w[] = {&st.s1, &st.s2, &st.s3, &st.s4, &st.s5, &st.r1, &st.r2, &st.r3,
                     &st.r4, &st.r5, &st.r6, &st.a1, &st.a2, &st.a3, &st.a4, &st.a6,
                     &st.a7, &st.w1, &st.w2, &st.w3, &st.t1, &st.t2};
    for (size_t i = 0; i < sizeof w / sizeof w[0]; i++)
        *w[i] = U(seed * 40 + static_cast<int>(i));
    st.s6 = I(seed + 1);
    st.a5 = I(seed + 2);
    st.a8 = I(seed + 3);
    st.k = k;
    // List entries are U(500 + i), so they differ from every field value.
    for (int i = 0; i < k; i++)
        st.list[i] = U(i + 500);
    return st;
}

void add_rapply_cases(std::vector<Case> &out)
{
    {
        Case c;
        c.name = "apply_stat_list";
        // Static storage keeps these arrays valid for the record pointers that are captured by the
        // lambdas.
        static const int32_t ri[5] = {10, 11, 12, 13, 14};
        static const uint64_t ru[5] = {20, 21, 22, 23, 24}, wu[5] = {30, 31, 32, 33, 34},
                              au[5] = {40, 41, 42, 43, 44};
        static const int32_t ai[5] = {50, 51, 52, 53, 54};
        auto st = std::make_shared<std::vector<rapply_stat>>(2);
        (*st)[0] = make_rapply(1, 3);
        (*st)[0].n = 5, (*st)[0].pos = 2;
        (*st)[0].res_i32 = ri, (*st)[0].res_u64 = ru, (*st)[0].wait_u64 = wu;
        (*st)[0].apply_i32 = ai, (*st)[0].apply_u64 = au;
        (*st)[1] = make_rapply(2, 0);
        c.bytes = buf_of(4096);
        Bytes hdr;
        // The 2-byte record count is laid by hand, because each fill call writes one record only.
        hdr.i16(2);
        memcpy(c.bytes.data(), hdr.b.data(), 2);
        const int32_t a = nmsg_apply_stat_fill(c.bytes.data() + 2, &(*st)[0]);
        EXPECT_EQ(a, 269);
        const int32_t b = nmsg_apply_stat_fill(c.bytes.data() + 2 + a, &(*st)[1]);
        // The record with k = 3 is 269 bytes and the one with k = 0 is 245, so each list entry is
        // 8 bytes. k sits at offset 225 of each record, 4 bytes wide.
        EXPECT_EQ(b, 245);
        const int32_t n = 2 + a + b;
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{0, 2}, {2 + 225, 4}, {2 + 269 + 225, 4}};
        c.get = [](const uint8_t *m, uint32_t len) {
            auto o = std::make_unique<rapply_stat[]>(2);
            return nmsg_rapply_stat_parse(m, len, nullptr, o.get(), 2);
        };
        c.check = [st, n](const uint8_t *m, uint32_t len) {
            auto o = std::make_unique<rapply_stat[]>(2);
            int16_t cnt;
            ASSERT_EQ(nmsg_rapply_stat_parse(m, len, &cnt, o.get(), 2), n);
            ASSERT_EQ(cnt, 2);
            for (size_t i = 0; i < 2; i++) {
                const rapply_stat &w = (*st)[i];
                const rapply_stat &g = o[i];
                // A record with n = 0 carries none of the optional fields, and they are expected
                // back as zero. With n = 5 and pos = 2, the expected single values are 11, 21, 31,
                // 41 and 51, element 1 of each array. No array pointer comes back.
                const bool some = w.n != 0;
                EXPECT_EQ(g.n, w.n);
                EXPECT_STREQ(g.name, w.name);
                EXPECT_EQ(g.flag, w.flag);
                EXPECT_EQ(g.s1, w.s1);
                EXPECT_EQ(g.s2, w.s2);
                EXPECT_EQ(g.s3, w.s3);
                EXPECT_EQ(g.s4, w.s4);
                EXPECT_EQ(g.s5, w.s5);
                EXPECT_EQ(g.s6, w.s6);
                EXPECT_EQ(g.r1, some ? w.r1 : 0);
                EXPECT_EQ(g.r6, some ? w.r6 : 0);
                EXPECT_EQ(g.a5, some ? w.a5 : 0);
                EXPECT_EQ(g.a6, some ? w.a6 : 0);
                EXPECT_EQ(g.a7, some ? w.a7 : 0);
                EXPECT_EQ(g.a8, some ? w.a8 : 0);
                EXPECT_EQ(g.w3, some ? w.w3 : 0);
                EXPECT_EQ(g.new_res_i32, some ? 11 : 0);
                EXPECT_EQ(g.new_res_u64, some ? 21u : 0u);
                EXPECT_EQ(g.new_wait, some ? 31u : 0u);
                EXPECT_EQ(g.new_apply_u64, some ? 41u : 0u);
                EXPECT_EQ(g.new_apply_i32, some ? 51 : 0);
                ASSERT_EQ(g.k, w.k);
                for (int j = 0; j < g.k; j++)
                    EXPECT_EQ(g.list[j], w.list[j]);
                EXPECT_EQ(g.t1, w.t1);
                EXPECT_EQ(g.t2, w.t2);
                EXPECT_EQ(g.res_i32, nullptr);
            }
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "rlog_apply_info";
        const uint64_t f[2] = {U(1), U(2)}, s[2] = {U(3), U(4)};
        c.bytes = buf_of(128);
        // 16 fixed bytes + 2 × (8 + 8) = 48. The count byte is at 8, and only the low byte of
        // 0x1234 travels, so 0x34 comes back.
        EXPECT_EQ(nmsg_rlog_apply_info_fill(c.bytes.data(), I(1), I(2), 2, I(3), 0x1234, f, s), 48);
        EXPECT_EQ(nmsg_rlog_apply_info_calc(2), 48);
        c.bytes.resize(48);
        c.counts = {{8, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            uint64_t a[2], b[2];
            return nmsg_rlog_apply_info_parse(m, len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              a, b, 2);
        };
        c.check = [f, s](const uint8_t *m, uint32_t len) {
            uint64_t a[2], b[2];
            int32_t v1, v2, v3;
            int16_t mm, v4;
            ASSERT_EQ(nmsg_rlog_apply_info_parse(m, len, &v1, &v2, &mm, &v3, &v4, a, b, 2), 48);
            EXPECT_EQ(v1, I(1));
            EXPECT_EQ(v2, I(2));
            EXPECT_EQ(mm, 2);
            EXPECT_EQ(v3, I(3));
            EXPECT_EQ(v4, 0x34); // the low byte
            EXPECT_EQ(a[0], f[0]);
            EXPECT_EQ(a[1], f[1]);
            EXPECT_EQ(b[0], s[0]);
            EXPECT_EQ(b[1], s[1]);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "primary_rlog_apply_info";
        const uint64_t f[3] = {U(1), U(2), U(3)}, s[3] = {U(4), U(5), U(6)};
        c.bytes = buf_of(128);
        // 8 fixed bytes with the count byte at 0, plus 3 × 16 = 56.
        EXPECT_EQ(nmsg_primary_rlog_apply_info_fill(c.bytes.data(), 3, I(9), 7, f, s), 56);
        EXPECT_EQ(nmsg_primary_rlog_apply_info_calc(3), 56);
        c.bytes.resize(56);
        c.counts = {{0, 1}};
        c.get = [](const uint8_t *m, uint32_t len) {
            uint64_t a[3], b[3];
            return nmsg_primary_rlog_apply_info_parse(m, len, nullptr, nullptr, nullptr, a, b, 3);
        };
        c.check = [f, s](const uint8_t *m, uint32_t len) {
            uint64_t a[3], b[3];
            int32_t v1;
            int16_t mm, v2;
            ASSERT_EQ(nmsg_primary_rlog_apply_info_parse(m, len, &mm, &v1, &v2, a, b, 3), 56);
            EXPECT_EQ(mm, 3);
            EXPECT_EQ(v1, I(9));
            EXPECT_EQ(v2, 7);
            EXPECT_EQ(memcmp(a, f, sizeof a), 0);
            EXPECT_EQ(memcmp(b, s, sizeof b), 0);
        };
        out.push_back(std::move(c));
    }
}

// For messages that carry only integers: a 64-byte header plus 4 bytes per int, so 68, 72 and 76
// for one to three values. The check expects header 14, 6, "order" and the values I(1)..I(nv).
template <typename Fill, typename Get>
Case ints_case(const char *name, int32_t len, Fill fill, Get get, int nv)
{
    Case c;
    c.name = name;
    c.bytes = buf_of(128);
    EXPECT_EQ(fill(c.bytes.data()), len) << name;
    c.bytes.resize(static_cast<size_t>(len));
    c.get = [get](const uint8_t *m, uint32_t n) {
        int32_t v[3];
        uint16_t cmd;
        int32_t sv;
        char s[17];
        return get(m, n, &cmd, &sv, s, v);
    };
    c.check = [get, nv, len](const uint8_t *m, uint32_t n) {
        int32_t v[3] = {0, 0, 0};
        uint16_t cmd;
        int32_t sv;
        char s[17];
        ASSERT_EQ(get(m, n, &cmd, &sv, s, v), len);
        header_is(cmd, sv, s, 14, 6, "order");
        for (int i = 0; i < nv; i++)
            EXPECT_EQ(v[i], I(i + 1)) << i;
    };
    return c;
}

void add_cmd_cases(std::vector<Case> &out)
{
    out.push_back(ints_case(
        "inst_shutdown", 68,
        [](uint8_t *b) { return nmsg_udp_fill_inst_shutdown_msg(b, 14, 6, "order", I(1)); },
        [](const uint8_t *m, uint32_t n, uint16_t *c, int32_t *sv, char *s, int32_t *v) {
            return nmsg_udp_get_inst_shutdown_msg(m, n, c, sv, s, v);
        },
        1));
    out.push_back(ints_case(
        "chk_login", 68,
        [](uint8_t *b) { return nmsg_udp_fill_chk_login_msg(b, 14, 6, "order", I(1)); },
        [](const uint8_t *m, uint32_t n, uint16_t *c, int32_t *sv, char *s, int32_t *v) {
            return nmsg_udp_get_chk_login_msg(m, n, c, sv, s, v);
        },
        1));
    out.push_back(ints_case(
        "clear", 72,
        [](uint8_t *b) { return nmsg_udp_fill_clear_msg(b, 14, 6, "order", I(1), I(2)); },
        [](const uint8_t *m, uint32_t n, uint16_t *c, int32_t *sv, char *s, int32_t *v) {
            return nmsg_udp_get_clear_msg(m, n, c, sv, s, v, v + 1);
        },
        2));
    out.push_back(ints_case(
        "set_dw_stat", 76,
        [](uint8_t *b) {
            return nmsg_udp_fill_set_dw_stat_msg(b, 14, 6, "order", I(1), I(2), I(3));
        },
        [](const uint8_t *m, uint32_t n, uint16_t *c, int32_t *sv, char *s, int32_t *v) {
            return nmsg_udp_get_dw_stat_msg(m, n, c, sv, s, v, v + 1, v + 2);
        },
        3));
    {
        Case c;
        c.name = "sql";
        c.bytes = buf_of(256);
        // 64 header + 4 v1, the text length at 68, then the 18 bytes of "select 1 from dual": 88.
        // This getter returns 0 on success.
        EXPECT_EQ(nmsg_udp_fill_sql_msg(c.bytes.data(), 1, 2, "mon", I(1), "select 1 from dual"),
                  88);
        c.bytes.resize(88);
        c.counts = {{68, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            char sql[NMSG_SQL_TEXT_SLOT];
            return nmsg_udp_get_dw_sql_msg(m, len, nullptr, nullptr, nullptr, nullptr, sql);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            char sql[NMSG_SQL_TEXT_SLOT], s[17];
            uint16_t cmd;
            int32_t sv, v1;
            ASSERT_EQ(nmsg_udp_get_dw_sql_msg(m, len, &cmd, &sv, s, &v1, sql), 0);
            header_is(cmd, sv, s, 1, 2, "mon");
            EXPECT_EQ(v1, I(1));
            EXPECT_STREQ(sql, "select 1 from dual");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "mpp_ctl_info";
        c.bytes = buf_of(128);
        // The fill writes 70 bytes and counts the 10 data bytes that follow without writing them,
        // so they are copied in at 70. The length is at 64, 4 bytes wide, with the 2-byte value
        // after it.
        EXPECT_EQ(nmsg_udp_fill_mpp_ctl_info(c.bytes.data(), 73, 2, "mpp", 10, H(3)), 80);
        memcpy(c.bytes.data() + 70, "0123456789", 10);
        c.bytes.resize(80);
        c.counts = {{64, 4}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_mpp_ctl_info_len(m, len, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            int32_t d;
            int16_t v;
            ASSERT_EQ(nmsg_udp_get_mpp_ctl_info_len(m, len, nullptr, nullptr, nullptr, &d, &v), 0);
            EXPECT_EQ(d, 10);
            EXPECT_EQ(v, H(3));
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "mppctl_update";
        c.bytes = buf_of(128);
        // 72 bytes plus 6 data bytes, with the data length at 68. The getter reports where the
        // data starts (72) instead of copying it.
        EXPECT_EQ(nmsg_udp_fill_mppctl_update_msg(c.bytes.data(), 102, 2, "mpp", I(5), 6, "abcdef"),
                  78);
        c.bytes.resize(78);
        c.counts = {{68, 4}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_mppctl_update_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            int32_t v, d, off;
            ASSERT_EQ(
                nmsg_udp_get_mppctl_update_msg(m, len, nullptr, nullptr, nullptr, &v, &d, &off), 0);
            EXPECT_EQ(v, I(5));
            EXPECT_EQ(d, 6);
            EXPECT_EQ(off, 72);
            EXPECT_EQ(memcmp(m + off, "abcdef", 6), 0);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "last_log_buf";
        const nmsg_log_buf_item items[2] = {{1, U(1), U(2)}, {2, U(3), U(4)}};
        c.bytes = buf_of(256);
        EXPECT_EQ(nmsg_udp_mdw_fill_last_log_buf_msg(c.bytes.data(), 103, 3, "inst", I(1), H(2),
                                                     "0123456789abcdefgh", 2, items),
                  74 + 16 + 34);
        c.bytes.resize(124);
        c.counts = {{70, 2}, {88, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            nmsg_log_buf_item it[2];
            char name[17];
            return nmsg_udp_mdw_get_last_log_buf_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, name, nullptr, it, 2);
        };
        c.check = [items](const uint8_t *m, uint32_t len) {
            nmsg_log_buf_item it[2];
            char name[17];
            int32_t v1;
            int16_t v2, n;
            ASSERT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(m, len, nullptr, nullptr, nullptr, &v1, &v2,
                                                        name, &n, it, 2),
                      0);
            EXPECT_EQ(v1, I(1));
            EXPECT_EQ(v2, H(2));
            EXPECT_STREQ(name, "0123456789abcdef");
            ASSERT_EQ(n, 2);
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(it[i].v1, items[i].v1);
                EXPECT_EQ(it[i].v2, items[i].v2);
                EXPECT_EQ(it[i].v3, items[i].v3);
            }
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "check_suspend";
        const uint64_t pairs[4] = {U(1), U(2), U(3), U(4)};
        c.bytes = buf_of(256);
        EXPECT_EQ(nmsg_udp_fill_check_suspend_msg(c.bytes.data(), 225, 3, "mon", I(1), "inst01",
                                                  I(2), 2, pairs),
                  76 + 6 + 32);
        c.bytes.resize(114);
        c.counts = {{68, 2}, {80, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            uint64_t p[4];
            char name[17];
            int32_t st;
            int32_t r = nmsg_udp_parse_check_suspend_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                         name, nullptr, nullptr, p, 2, &st);
            // The parser reports a problem through st as well as through its return, so either one
            // can mark the case failed.
            return st < 0 ? st : r;
        };
        c.check = [pairs](const uint8_t *m, uint32_t len) {
            uint64_t p[4];
            char name[17];
            int32_t st = 1, v1, v2;
            int16_t mm;
            ASSERT_EQ(nmsg_udp_parse_check_suspend_msg(m, len, nullptr, nullptr, nullptr, &v1, name,
                                                       &v2, &mm, p, 2, &st),
                      114);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(v1, I(1));
            EXPECT_STREQ(name, "inst01");
            EXPECT_EQ(v2, I(2));
            ASSERT_EQ(mm, 2);
            EXPECT_EQ(memcmp(p, pairs, sizeof p), 0);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "mraft";
        auto mb = std::make_shared<std::vector<nmsg_mraft_member>>(2);
        for (int i = 0; i < 2; i++) {
            nmsg_mraft_member &m = (*mb)[static_cast<size_t>(i)];
            memset(&m, 0, sizeof m);
            snprintf(m.name, sizeof m.name, "member%d", i);
            m.v1 = I(i + 1), m.v2 = I(i + 2), m.v3 = I(i + 3), m.v4 = I(i + 4);
        }
        strcpy((*mb)[0].text, "192.168.0.1:5236");
        // 64 't' bytes with no terminator, so the expected string is bounded by strnlen to 64.
        memset((*mb)[1].text, 't', 64);
        c.bytes = buf_of(512);
        const int32_t n = nmsg_udp_fill_mraft_info(c.bytes.data(), 2, mb->data(), I(7), I(8), 9);
        // A 4-byte count, then per member a 2-byte name length, the name, 12 bytes, a 2-byte text
        // length, the text and 4 bytes. The total is 13 + 43 + 91 = 147, with the second member
        // starting at 47.
        EXPECT_EQ(n, 13 + (20 + 7 + 16) + (20 + 7 + 64));
        c.bytes.resize(static_cast<size_t>(n));
        c.counts = {{0, 4}, {4, 2}, {4 + 2 + 7 + 12, 2}, {47, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            nmsg_mraft_member o[2];
            return nmsg_udp_get_mraft_info(m, len, nullptr, o, 2, nullptr, nullptr, nullptr);
        };
        c.check = [mb, n](const uint8_t *m, uint32_t len) {
            nmsg_mraft_member o[2];
            int32_t cnt, t1, t2;
            uint8_t t3;
            ASSERT_EQ(nmsg_udp_get_mraft_info(m, len, &cnt, o, 2, &t1, &t2, &t3), n);
            ASSERT_EQ(cnt, 2);
            for (size_t i = 0; i < 2; i++) {
                EXPECT_STREQ(o[i].name, (*mb)[i].name);
                EXPECT_EQ(o[i].v1, (*mb)[i].v1);
                EXPECT_EQ(o[i].v2, (*mb)[i].v2);
                EXPECT_EQ(o[i].v3, (*mb)[i].v3);
                EXPECT_EQ(std::string(o[i].text),
                          std::string((*mb)[i].text, strnlen((*mb)[i].text, 64)));
                EXPECT_EQ(o[i].v4, (*mb)[i].v4);
            }
            EXPECT_EQ(t1, I(7));
            EXPECT_EQ(t2, I(8));
            EXPECT_EQ(t3, 9);
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "monitor_confirm";
        c.bytes = buf_of(128);
        EXPECT_EQ(
            nmsg_udp_fill_monitor_confirm_msg(c.bytes.data(), 5, 46, "mon", "confirmed", I(2)),
            128);
        // The fill reports the whole 128-byte buffer, while need is 84.
        c.need = 84;
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_monitor_confirm_msg(m, len, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
        };
        c.check = [](const uint8_t *m, uint32_t len) {
            int32_t sv, env, v;
            uint16_t cmd;
            char s[17], t[17];
            ASSERT_EQ(nmsg_udp_get_monitor_confirm_msg(m, len, nullptr, &sv, &cmd, s, &env, t, &v),
                      0);
            header_is(cmd, sv, s, 46, 5, "mon");
            EXPECT_EQ(env, 0);
            EXPECT_STREQ(t, "confirmed");
            EXPECT_EQ(v, I(2));
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "gmon";
        const uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        std::vector<uint8_t> b = buf_of(512);
        const int32_t total =
            nmsg_udp_fill_gmon_msg(b.data(), 218, 4, I(1), 7, 0, block, 9, "gmon-data");
        // 141 bytes of body plus 6 of envelope. The 4-byte data length is at 128, and the getter
        // returns the 141.
        EXPECT_EQ(total, 132 + 9 + 6);
        c.bytes = received(b, total);
        c.need = 141;
        c.counts = {{128, 4}};
        c.get = [](const uint8_t *m, uint32_t len) {
            char data[16];
            return nmsg_udp_get_gmon_msg(m, len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, data, 16);
        };
        c.check = [block](const uint8_t *m, uint32_t len) {
            char data[16], blk[17];
            int32_t sv, v1, d;
            uint8_t f1, f2;
            ASSERT_EQ(nmsg_udp_get_gmon_msg(m, len, &sv, &v1, &f1, &f2, blk, &d, data, 16), 141);
            EXPECT_EQ(sv, 4);
            EXPECT_EQ(v1, I(1));
            EXPECT_EQ(f1, 1);
            EXPECT_EQ(f2, 0);
            EXPECT_EQ(memcmp(blk, block, 16), 0);
            EXPECT_EQ(d, 9);
            EXPECT_EQ(std::string(data, 9), "gmon-data");
        };
        out.push_back(std::move(c));
    }
    {
        Case c;
        c.name = "monitor";
        auto in = std::make_shared<nmsg_monitor_msg>();
        memset(in.get(), 0, sizeof *in);
        in->str1 = T("first trailer string");
        in->str2 = T("2nd");
        in->has_block = 1;
        for (int i = 0; i < 64; i++)
            in->block[i] = static_cast<uint8_t>(i ^ 0x5A);
        in->v1 = U(1), in->v7 = I(7), in->v8 = U(8), in->sender_value = 77, in->v2 = I(2);
        in->cmd = 201;
        strcpy(in->sender_name, "monitor1");
        strcpy(in->name, "inst_name");
        in->v3 = I(3), in->v4 = H(4), in->v5 = U(5), in->v6 = H(6);
        strcpy(in->text, "a text of the monitor");
        in->status = T("status text");
        in->data = T("some data bytes");
        in->env_value = -9;
        std::vector<uint8_t> b = buf_of(1024);
        const int32_t total = nmsg_udp_fill_monitor_msg(b.data(), in.get());
        // A 192-byte fixed part, status (11) and data (15), then the 64-byte block, "first trailer
        // string" (20) and "2nd" (3), each after a 2-byte length: 311. The data therefore starts
        // at 203.
        EXPECT_EQ(total, 192 + 11 + 15 + 2 + 64 + 2 + 20 + 2 + 3);
        c.bytes = received(b, total);
        // The status and data lengths are 4 bytes wide. The block length is at 218 and the str1
        // length at 284.
        c.counts = {{184, 4}, {188 + 11, 4}, {31, 2}, {192 + 11 + 15 + 66, 2}, {192 + 26, 2}};
        c.get = [](const uint8_t *m, uint32_t len) {
            return nmsg_udp_get_monitor_msg(m, len, nullptr);
        };
        c.check = [in, total](const uint8_t *m, uint32_t len) {
            nmsg_monitor_msg o;
            ASSERT_EQ(nmsg_udp_get_monitor_msg(m, len, &o), total);
            eq_text(o.str1, "first trailer string", "str1");
            eq_text(o.str2, "2nd", "str2");
            EXPECT_EQ(o.block_len, 64);
            EXPECT_EQ(memcmp(o.block, in->block, 64), 0);
            EXPECT_EQ(o.v1, in->v1);
            EXPECT_EQ(o.v7, in->v7);
            EXPECT_EQ(o.v8, in->v8);
            EXPECT_EQ(o.env_value, -9);
            EXPECT_EQ(o.sender_value, 77);
            EXPECT_EQ(o.v2, in->v2);
            EXPECT_EQ(o.cmd, 201);
            EXPECT_STREQ(o.sender_name, "monitor1");
            EXPECT_STREQ(o.name, "inst_name");
            EXPECT_EQ(o.v3, in->v3);
            EXPECT_EQ(o.v4, in->v4);
            EXPECT_EQ(o.v5, in->v5);
            EXPECT_EQ(o.v6, in->v6);
            EXPECT_STREQ(o.text, "a text of the monitor");
            eq_text(o.status, "status text", "status");
            eq_text(o.data, "some data bytes", "data");
            EXPECT_EQ(o.data_off, 192 + 11);
            EXPECT_EQ(o.version_no, 0u);
        };
        out.push_back(std::move(c));
    }
}

} // namespace

std::vector<Case> all_cases()
{
    // Groups are appended in a fixed order, so a case keeps its place in the list between runs.
    std::vector<Case> out;
    add_header_cases(out);
    add_state_cases(out);
    add_arch_cases(out);
    add_rapply_cases(out);
    add_cmd_cases(out);
    return out;
}

} // namespace ctltest
