// Column encryption: the master-key file names a server may send and the
// command-80 reply's key text.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stmt_fixture.h"
#include "wpi/core/diag.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_stmt.h"

namespace fenc_test
{
namespace
{

// A command-80 reply: header, cipher id, the byte length and the UTF-16
// text (prefix, digits, then the terminator unless told otherwise).
std::vector<uint8_t> feck_reply(int32_t cipher, const std::u16string &text, bool terminator = true,
                                int extra_len = 0)
{
    // The first 64 zero bytes are the header; the cipher id follows low byte first, so 7 becomes
    // 07 00 00 00.
    std::vector<uint8_t> r(64, 0);
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<uint8_t>(static_cast<uint32_t>(cipher) >> (8 * i)));
    std::u16string t = text;
    // The terminator is counted in the length: "0x5" plus the terminator is 4 code units, so n is
    // 8.
    if (terminator)
        t.push_back(u'\0');
    // extra_len changes only the stated length. +2 claims two bytes past the reply's end, and -1
    // gives an odd byte count; the text bytes written stay the same.
    const int n = static_cast<int>(2 * t.size()) + extra_len;
    // The length goes out as two bytes, low byte first.
    r.push_back(static_cast<uint8_t>(n));
    r.push_back(static_cast<uint8_t>(n >> 8));
    // Each UTF-16 unit is written low byte first, as the length is.
    for (char16_t c : t) {
        r.push_back(static_cast<uint8_t>(c));
        r.push_back(static_cast<uint8_t>(c >> 8));
    }
    return r;
}

TEST(WpiFencKeyFiles, NamesFromTheServer)
{
    struct Case {
        std::string name;
        int32_t want;
    };
    // Names made only of dots pass once there are three or more. Empty, "." and "..", any slash,
    // and an embedded NUL are refused.
    const std::vector<Case> cases = {
        {"MK1", 70000},
        {"a.b-c", 70000},
        {"...", 70000},
        {"", WPI_ERR_FEMK},
        {".", WPI_ERR_FEMK},
        {"..", WPI_ERR_FEMK},
        {"../etc/x", WPI_ERR_FEMK},
        {"a/b", WPI_ERR_FEMK},
        {"/abs", WPI_ERR_FEMK},
        {std::string("a\0b", 3), WPI_ERR_FEMK},
        // "./femks/" (8) + name + "_rsa_private.pem" (16) fits 256 at 232.
        {std::string(232, 'k'), 70000},
        {std::string(233, 'k'), WPI_ERR_FEMK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 16) + " len " + std::to_string(c.name.size()));
        // Each buffer holds WPI_FENC_PATH_MAX plus its terminator. The buffers are compared only
        // on success, so what a refusal leaves in them is not checked.
        char rsa[WPI_FENC_PATH_MAX + 1] = "untouched";
        char sm2[WPI_FENC_PATH_MAX + 1] = "untouched";
        // The name's size is passed with it, so an embedded NUL reaches the function and is not
        // cut off by it.
        EXPECT_EQ(wpi_fenc_mkey_paths(c.name.data(), c.name.size(), rsa, sm2), c.want);
        if (c.want == 70000) {
            EXPECT_EQ(std::string(rsa), "./femks/" + c.name + "_rsa_private.pem");
            EXPECT_EQ(std::string(sm2), "./femks/" + c.name + "_sm2_private.pem");
        }
    }
    char rsa[WPI_FENC_PATH_MAX + 1], sm2[WPI_FENC_PATH_MAX + 1];
    // A null name of length zero is refused rather than read.
    EXPECT_EQ(wpi_fenc_mkey_paths(nullptr, 0, rsa, sm2), WPI_ERR_FEMK);
}

TEST(WpiFencFeck, KeyTextReplies)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> reply;
        int32_t want;
        std::vector<uint8_t> key;
    };
    // The reply needs 64 header bytes, 4 for the cipher and 2 for the length, 70 in all, so 69 or
    // 64 bytes give WPI_ERR_INVALID_MSG. 1024 hex digits make 512 key bytes, while 1026 digits
    // would make 513, one past the largest.
    const std::vector<Case> cases = {
        {"digits after a 0x prefix", feck_reply(7, u"0x0aFF10"), 70000, {0x0a, 0xff, 0x10}},
        {"prefix not examined", feck_reply(7, u"zz01"), 70000, {0x01}},
        {"odd count: leading zero", feck_reply(7, u"0xabc"), 70000, {0x0a, 0xbc}},
        {"one digit", feck_reply(7, u"0x5"), 70000, {0x05}},
        {"no digits", feck_reply(7, u"0x"), WPI_ERR_FECK, {}},
        {"not hexadecimal", feck_reply(7, u"0x0g"), WPI_ERR_FECK, {}},
        {"full-width digit", feck_reply(7, u"0x\uFF10\uFF11"), WPI_ERR_FECK, {}},
        {"no terminator", feck_reply(7, u"0x0102", false), WPI_ERR_FECK, {}},
        {"length past the reply", feck_reply(7, u"0x0102", true, 2), WPI_ERR_FECK, {}},
        {"odd length", feck_reply(7, u"0x0102", true, -1), WPI_ERR_FECK, {}},
        {"cut before the length", std::vector<uint8_t>(69, 0), WPI_ERR_INVALID_MSG, {}},
        {"header only", std::vector<uint8_t>(64, 0), WPI_ERR_INVALID_MSG, {}},
        {"largest key", feck_reply(1, u"0x" + std::u16string(1024, u'e')), 70000,
         std::vector<uint8_t>(512, 0xee)},
        {"over the largest key",
         feck_reply(1, u"0x" + std::u16string(1026, u'e')),
         WPI_ERR_FECK,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t cipher = -1;
        // The output is filled with 0xA5 and len starts at 99, so a refusal must visibly set len
        // to 0.
        uint8_t out[WPI_FENC_WRAPPED_MAX];
        memset(out, 0xA5, sizeof out);
        uint32_t len = 99;
        EXPECT_EQ(wpi_fenc_read_feck(c.reply.data(), c.reply.size(), &cipher, out, &len), c.want);
        if (c.want == 70000) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + len), c.key);
            // Only the largest-key case uses cipher 1, so the expected cipher is chosen by the
            // key's size.
            EXPECT_EQ(cipher, c.key.size() == 512 ? 1 : 7);
        } else {
            EXPECT_EQ(len, 0u);
        }
    }
}

// ---- The column-key cache ----------------------------------------------------------------------

class WpiFencCache : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The cache is torn down first so that entries from an earlier test are gone before init,
        // which must return 0.
        wpi_fenc_deinit();
        ASSERT_EQ(wpi_fenc_init(), 0);
    }
    void TearDown() override { wpi_fenc_deinit(); }

    // Caches a key as a miss would, marking its first byte, unpinned.
    static void add(const fenc_srv &srv, const char *user, uint32_t id, uint8_t mark)
    {
        // ck_new builds an entry outside the cache. Insert returns the cached entry pinned, which
        // is unpinned at once so it can be evicted.
        fenc_col_key *e = wpi_fenc_ck_new(srv, user, id);
        ASSERT_NE(e, nullptr);
        wpi_fenc_ck_key(e)[0] = mark;
        wpi_fenc_ck_unpin(wpi_fenc_ck_insert(e));
    }
};

// Address, port and instance are each part of a key's identity, as the cases below show.
const fenc_srv kA{"10.0.0.1", 5236, "INST"};

// Keys are the server's and the user's: the same id elsewhere is another key.
TEST_F(WpiFencCache, KeyedByServerUserAndId)
{
    // Only the user is compared without regard to letter case. A change in any other part misses.
    add(kA, "Scott", 7, 1);
    struct Case {
        const char *what;
        fenc_srv srv;
        const char *user;
        uint32_t id;
        int mark; // 0: not found
    };
    const Case cases[] = {
        {"same", kA, "Scott", 7, 1},
        {"user in other letter case", kA, "SCOTT", 7, 1},
        {"other user", kA, "Alice", 7, 0},
        {"other id", kA, "Scott", 8, 0},
        {"other address", {"10.0.0.2", 5236, "INST"}, "Scott", 7, 0},
        {"other port", {"10.0.0.1", 5237, "INST"}, "Scott", 7, 0},
        {"other instance", {"10.0.0.1", 5236, "INST2"}, "Scott", 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A hit comes back pinned, so each one is unpinned after its check, while a miss is null.
        fenc_col_key *e = wpi_fenc_ck_find(c.srv, c.user, c.id);
        if (c.mark == 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(wpi_fenc_ck_key(e)[0], c.mark);
        wpi_fenc_ck_unpin(e);
    }
}

// Over the limit the least recently used unpinned key leaves; a pinned one
// stays and the cache may stay above the limit for a while.
TEST_F(WpiFencCache, EvictsTheLeastRecentlyUsedUnpinnedKey)
{
    // Ids 1 to WPI_FENC_MAX_KEYS leave the cache exactly full.
    for (uint32_t id = 1; id <= WPI_FENC_MAX_KEYS; ++id)
        add(kA, "u", id, 1);
    // Key 1 used again: key 2 is now the oldest.
    fenc_col_key *one = wpi_fenc_ck_find(kA, "u", 1);
    ASSERT_NE(one, nullptr);
    wpi_fenc_ck_unpin(one);
    // This insert is one over the limit. Key 2, the least recently used unpinned key, leaves, and
    // the count stays at the limit.
    add(kA, "u", 1001, 1);
    EXPECT_EQ(wpi_fenc_ck_count(), uint32_t(WPI_FENC_MAX_KEYS));
    EXPECT_EQ(wpi_fenc_ck_find(kA, "u", 2), nullptr);
    fenc_col_key *still = wpi_fenc_ck_find(kA, "u", 1);
    ASSERT_NE(still, nullptr);
    wpi_fenc_ck_unpin(still);

    // The oldest now is key 3: pinned, it is not evicted.
    fenc_col_key *three = wpi_fenc_ck_find(kA, "u", 3);
    ASSERT_NE(three, nullptr);
    // Finding it made it the newest; make it the oldest again by touching
    // every other key.
    for (uint32_t id = 4; id <= 1001; ++id)
        wpi_fenc_ck_unpin(wpi_fenc_ck_find(kA, "u", id));
    wpi_fenc_ck_unpin(wpi_fenc_ck_find(kA, "u", 1));
    // Key 3 is the oldest but pinned. The count rises to the limit plus one, so no other key is
    // evicted in its place.
    add(kA, "u", 1002, 1);
    EXPECT_EQ(wpi_fenc_ck_count(), uint32_t(WPI_FENC_MAX_KEYS) + 1);
    fenc_col_key *again = wpi_fenc_ck_find(kA, "u", 3);
    // The same pointer shows the pinned entry was never replaced.
    EXPECT_EQ(again, three);
    wpi_fenc_ck_unpin(again);
    // Key 3 was found twice, pinned once at each find, so it is unpinned twice.
    wpi_fenc_ck_unpin(three);
}

// Threads missing the same key at once all fetch it; one copy is cached and
// every thread uses that one.
TEST_F(WpiFencCache, ConcurrentMissesKeepOneCopy)
{
    constexpr int kThreads = 8;
    std::vector<fenc_col_key *> used(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            // Each thread builds its own entry, marked t+1, before any insert happens.
            fenc_col_key *e = wpi_fenc_ck_new(kA, "u", 42);
            wpi_fenc_ck_key(e)[0] = static_cast<uint8_t>(t + 1);
            ready.fetch_add(1);
            // Busy-waiting until every thread has built its entry makes the inserts race.
            while (ready.load() < kThreads) {
            }
            // Insert may return another thread's entry. A thread whose entry is not cached uses
            // the one that is.
            used[t] = wpi_fenc_ck_insert(e);
        });
    for (auto &th : ts)
        th.join();
    // One cached copy, and every thread holding the same pointer, show that a losing insert is not
    // added.
    EXPECT_EQ(wpi_fenc_ck_count(), 1u);
    for (fenc_col_key *e : used) {
        EXPECT_EQ(e, used[0]);
        wpi_fenc_ck_unpin(e);
    }
}

// ---- Command 80 against the peer ---------------------------------------------------------------

class WpiFencPeer : public wpistmt::StmtTest
{
};

wvpeer::Bytes feck_body(int32_t cipher, const std::u16string &text)
{
    std::vector<uint8_t> r = feck_reply(cipher, text);
    // Only the part after the 64-byte header is given to the peer reply as its body.
    return wvpeer::Bytes(r.begin() + 64, r.end());
}

TEST_F(WpiFencPeer, ColumnKeyRequest)
{
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
    wpi_stmt *st = static_cast<wpi_stmt *>(h);

    wvpeer::Reply ok;
    ok.body = feck_body(12, u"0x00ff");
    peer_->script_once(80, ok);
    wvpeer::Reply bad_text;
    bad_text.body = feck_body(12, u"0xzz");
    wvpeer::Reply refused;
    // The refusal carries only a return code and no body.
    refused.ret_code = -7201;
    // Clearing the log leaves requests() with only what this test sends.
    peer_->clear_log();

    int32_t cipher = -1;
    uint8_t key[WPI_FENC_WRAPPED_MAX];
    uint32_t len = 0;
    EXPECT_EQ(wpi_fe_get_feck(st, 0x01020304, &cipher, key, &len), 70000);
    EXPECT_EQ(cipher, 12);
    EXPECT_EQ(std::vector<uint8_t>(key, key + len), (std::vector<uint8_t>{0x00, 0xff}));
    bool seen = false;
    for (const auto &r : peer_->requests())
        if (r.code == 80) {
            // The request body is the key id, low byte first: 0x01020304 goes out as 04 03 02 01.
            EXPECT_EQ(r.body, (wvpeer::Bytes{0x04, 0x03, 0x02, 0x01}));
            seen = true;
        }
    EXPECT_TRUE(seen);

    peer_->script_once(80, bad_text);
    // Key text that is not hexadecimal gives WPI_ERR_FECK, sets len to 0, and records that code on
    // the statement.
    EXPECT_EQ(wpi_fe_get_feck(st, 1, &cipher, key, &len), WPI_ERR_FECK);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_FECK});

    // The diagnostics are cleared so that the next check sees only the refusal's record.
    wpi_diag_clear(&st->diag);
    peer_->script_once(80, refused);
    // The server's return code is passed back as it is and is recorded as the statement's only
    // diagnostic.
    EXPECT_EQ(wpi_fe_get_feck(st, 1, &cipher, key, &len), -7201);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{-7201});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

} // namespace
} // namespace fenc_test
