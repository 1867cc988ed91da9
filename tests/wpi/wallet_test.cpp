// The credential wallet: the common file header, the reader over wallets of
// the OpenSSL writer (wallet_writer.cpp) and their faults, the file's owner
// and mode, code-page conversion both ways, and the message table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wallet_writer.h"
#include "wpi/core/mkstore.h"
#include "wv/cyt.h"
#include "wv/utl_crc.h"
#include "wv/utl_version.h"
#include "wv/wvf.h"
#include "wv_iconv.h"
#include "wv_test.h"

namespace wallet_test
{
namespace
{

using wvtest::WalletCred;
using wvtest::WalletShape;

// Overwrites four bytes of f in place, little-endian, so the caller must keep at+4 within
// f.size(); e.g. v = 0x01020304 at 108 gives bytes 04 03 02 01.
void put32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        f[at + i] = uint8_t(v >> (8 * i));
}

// Rewrites the header CRC after an edit of the first 60 bytes.
void fix_head_crc(std::vector<uint8_t> &f)
{
    // The CRC sits at bytes 60 to 63 and covers 0 to 59, so recomputing it leaves only the edited
    // field wrong.
    put32(f, 60, utl_calc_crc32(f.data(), 60));
}

// Each test gets its own temporary directory: save writes the wallet there under the library's
// fixed name, and read and find point the library at that directory.
class Wallet : public ::testing::Test
{
  protected:
    // The OpenSSL loader must report 1 before anything is written or read; otherwise the test
    // stops here.
    void SetUp() override { ASSERT_EQ(cyt_load_ssl_lib(), 1); }

    bool save(const std::vector<uint8_t> &bytes, mode_t mode = 0600)
    {
        const std::string path = dir_.file(MKSTORE_FILE_NAME);
        // Removing the old entry first gives each case a fresh file whose mode is then set by
        // chmod; a failed write or chmod returns false.
        unlink(path.c_str());
        if (!wvtest::write_file(path, std::string(bytes.begin(), bytes.end())))
            return false;
        return chmod(path.c_str(), mode) == 0;
    }
    // The reader's result on the saved file, silently, with a reader in
    // `code_page`.
    int32_t read(int32_t code_page = 1, mkstore_ctl_info *keep = nullptr)
    {
        mkstore_ctl_info ctl;
        mkstore_ctl_info_init(nullptr, &ctl);
        ctl.report = 0;
        ctl.code_page = code_page;
        // A failing directory parse is returned as is and the read is skipped.
        int32_t rc = mkstore_parse_cmd_wrl(&ctl, dir_.path().c_str());
        if (rc == 0)
            rc = mkstore_ctl_read_from_file(&ctl);
        // With keep the caller gets ctl's allocations and must call mkstore_ctl_info_destroy;
        // otherwise they are released here.
        if (keep != nullptr)
            *keep = ctl;
        else
            mkstore_ctl_info_destroy(&ctl);
        return rc;
    }
    struct Found {
        int32_t rc;
        std::string user;
        std::string password;
    };
    Found find(const std::string &alias, int32_t code_page = 1)
    {
        // Starting both buffers as "x" lets a test see whether find cleared them: on a refused
        // wallet both come back empty.
        char user[MKSTORE_NAME_MAX + 1] = "x";
        char pwd[MKSTORE_NAME_MAX + 1] = "x";
        // The lookup rereads the wallet itself rather than using a ctl filled by read.
        const int32_t rc = mkstore_file_find_service(nullptr, code_page, dir_.path().c_str(),
                                                     alias.c_str(), user, pwd);
        return {rc, user, pwd};
    }

    wvtest::TempDir dir_;
};

// WriterCases reads these back in this order and looks up the first alias, svc_a.
const std::vector<WalletCred> kCreds = {
    {"svc_a", "scott", "Tiger12345", 1},
    {"SVC_B", "alice", "Pa55word#", 2},
};

TEST(WalletHeader, BuildThenCheckAndResolve)
{
    uint8_t head[WVF_HEAD_SIZE];
    // Filling with 0xAB first proves that the builder itself zeroes bytes 21 to 59.
    memset(head, 0xAB, sizeof head);
    const uint32_t crc = wvf_build_head(head, WVF_TYPE_WALLET);
    EXPECT_EQ(memcmp(head, "WVFILE", 6), 0);
    EXPECT_EQ(crc, utl_calc_crc32(head, 60));
    for (int i = 21; i < 60; i++)
        EXPECT_EQ(head[i], 0) << i;
    // The loop runs from one below the minimum type to one above the maximum, so the out-of-range
    // neighbours and every in-range type other than the wallet's must be refused.
    for (uint32_t type = WVF_TYPE_MIN - 1; type <= WVF_TYPE_MAX + 1; type++)
        EXPECT_EQ(wvf_file_is_valid(head, type), type == WVF_TYPE_WALLET ? 1 : 0) << type;
    uint32_t type = 0, version = 0;
    char when[WVF_TIME_TEXT_SIZE] = "";
    wvf_resolve_head_info(head, &type, &version, when);
    EXPECT_EQ(type, WVF_TYPE_WALLET);
    EXPECT_EQ(version, utl_global_version_to_number());
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    char year[16];
    snprintf(year, sizeof year, "%04d-", tm_now.tm_year + 1900);
    // The year comes from local time and is compared as the first five characters of the resolved
    // text.
    EXPECT_EQ(std::string(when).substr(0, 5), year);
    EXPECT_EQ(strlen(when), 19u);
}

// Each case edits one byte of a fresh header; when fix_crc is set the CRC is rewritten, so only
// the named field is wrong.
TEST(WalletHeader, RefusesEveryBrokenField)
{
    struct Case {
        const char *what;
        size_t at;
        uint8_t flip; // xor-ed into the byte
        bool fix_crc;
        uint32_t type;
    };
    // The type masks are written as old^new low bytes at offset 6: 0x06 becomes 0x05 or 0x07. For
    // "type past the range" the asked type is also 0x63000007u, so header and request agree and
    // only the range check can refuse.
    const Case cases[] = {
        {"tag", 0, 0x01, true, WVF_TYPE_WALLET},
        {"crc", 60, 0x01, false, WVF_TYPE_WALLET},
        {"covered byte", 30, 0x01, false, WVF_TYPE_WALLET},
        {"another program's type", 6, 0x06 ^ 0x05, true, WVF_TYPE_WALLET},
        {"type past the range", 6, 0x06 ^ 0x07, true, 0x63000007u},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> h(WVF_HEAD_SIZE);
        wvf_build_head(h.data(), WVF_TYPE_WALLET);
        h[c.at] ^= c.flip;
        if (c.fix_crc)
            fix_head_crc(h);
        EXPECT_EQ(wvf_file_is_valid(h.data(), c.type), 0) << c.what;
    }
    EXPECT_EQ(wvf_file_is_valid(nullptr, WVF_TYPE_WALLET), 0);
    // The type that another program of the family writes is valid for it.
    std::vector<uint8_t> h(WVF_HEAD_SIZE);
    // The same builder with another family type is accepted when that type is the one asked for.
    wvf_build_head(h.data(), 0x63000005u);
    EXPECT_EQ(wvf_file_is_valid(h.data(), 0x63000005u), 1);
}

// The writer's cases: each wallet is written, saved 0600 and read; a wallet
// that reads is then asked for its first credential.
TEST_F(Wallet, WriterCases)
{
    // Starts from the default shape with kCreds and applies one edit, so each case differs from
    // the default in a single field.
    auto shape = [](auto edit) {
        WalletShape s;
        s.creds = kCreds;
        edit(s);
        return s;
    };
    struct Case {
        const char *what;
        WalletShape shape;
        int32_t rc;
        // A second refusal the case may also end in (0: none).
        int32_t also = 0;
    };
    // Limits are tested in pairs: a 256-byte alias reads but 257 is refused, a 96-byte password
    // reads but 97 fails decryption. Offset 108 is the stored-body length, which write_wallet
    // places after the 60 header bytes, header CRC, version, plain length, two 12-byte times,
    // cipher id, digest id and plain CRC. Flipping f.back() changes the last encrypted byte that
    // the stored CRC covers.
    const std::vector<Case> cases = {
        {"version 0", shape([](WalletShape &s) { s.version = 0; }), 0},
        {"version 1", shape([](WalletShape &s) { s.version = 1; }), 0},
        {"version 2", shape([](WalletShape &) {}), 0},
        {"SHA-256 digests", shape([](WalletShape &s) { s.digest_id = CYT_ID_SHA256; }), 0},
        {"no credentials", shape([](WalletShape &s) { s.creds.clear(); }), 0},
        {"version 3", shape([](WalletShape &s) { s.version = 3; }), MKSTORE_E_VERSION},
        {"negative version", shape([](WalletShape &s) { s.version = -1; }), MKSTORE_E_VERSION},
        {"another program's file", shape([](WalletShape &s) { s.type = 0x63000005u; }),
         MKSTORE_E_CHECK_FILE},
        {"header CRC", shape([](WalletShape &s) { s.edit_file = [](auto &f) { f[61] ^= 1; }; }),
         MKSTORE_E_CHECK_FILE},
        {"creation month 13", shape([](WalletShape &s) { s.created_month = 13; }),
         MKSTORE_E_CHECK_FILE},
        {"cipher not in the catalogue", shape([](WalletShape &s) { s.cipher_id = 0x7777; }),
         MKSTORE_E_CRYPTO},
        {"digest id names a cipher", shape([](WalletShape &s) { s.digest_id = 0x802; }),
         MKSTORE_E_CRYPTO},
        {"exactly the header",
         shape([](WalletShape &s) { s.edit_file = [](auto &f) { f.resize(MKSTORE_HEAD_SIZE); }; }),
         MKSTORE_E_CHECK_FILE},
        {"file shorter than the stored length",
         shape([](WalletShape &s) { s.edit_file = [](auto &f) { f.pop_back(); }; }),
         MKSTORE_E_CHECK_FILE},
        {"file longer than the stored length",
         shape([](WalletShape &s) { s.edit_file = [](auto &f) { f.push_back(0); }; }),
         MKSTORE_E_CHECK_FILE},
        {"stored length zero",
         shape([](WalletShape &s) { s.edit_file = [](auto &f) { put32(f, 108, 0); }; }),
         MKSTORE_E_CHECK_FILE},
        {"stored length above 64 MiB", shape([](WalletShape &s) {
             // One above the limit the case name gives as 64 MiB.
             s.edit_file = [](auto &f) { put32(f, 108, MKSTORE_BODY_MAX + 1); };
         }),
         MKSTORE_E_CHECK_FILE},
        {"stored CRC", shape([](WalletShape &s) { s.edit_file = [](auto &f) { f.back() ^= 1; }; }),
         MKSTORE_E_CHECK_FILE},
        {"wallet digest item length", shape([](WalletShape &s) { s.digest_item_delta = -1; }),
         MKSTORE_E_CHECK_FILE},
        {"plain length above the stored one",
         shape([](WalletShape &s) { s.plain_len_delta = 1 << 20; }), MKSTORE_E_CHECK_FILE},
        {"plain length one short", shape([](WalletShape &s) { s.plain_len_delta = -1; }),
         MKSTORE_E_DECRYPT},
        {"plain CRC", shape([](WalletShape &s) { s.bad_plain_crc = true; }), MKSTORE_E_CHECK_FILE},
        // A wrong key leaves valid padding about once in 256 wallets; the
        // plain body's check then refuses it.
        {"another body key", shape([](WalletShape &s) { s.rekey = true; }), MKSTORE_E_DECRYPT,
         MKSTORE_E_CHECK_FILE},
        {"not an RSA key", shape([](WalletShape &s) { s.garbage_key = true; }), MKSTORE_E_CRYPTO},
        {"count past the bytes left", shape([](WalletShape &s) { s.count = 0x7FFFFFFF; }),
         MKSTORE_E_CHECK_FILE},
        {"count one above", shape([](WalletShape &s) { s.count = 3; }), MKSTORE_E_CHECK_FILE},
        {"alias of 257 bytes",
         shape([](WalletShape &s) { s.creds[1].alias = std::string(257, 'a'); }),
         MKSTORE_E_CHECK_FILE},
        {"alias of 256 bytes",
         shape([](WalletShape &s) { s.creds[1].alias = std::string(256, 'a'); }), 0},
        {"user name of 300 bytes",
         shape([](WalletShape &s) { s.creds[0].user = std::string(300, 'u'); }),
         MKSTORE_E_CHECK_FILE},
        {"password block too long", shape([](WalletShape &s) { s.block_extra = 1; }),
         MKSTORE_E_CHECK_FILE},
        {"password digest", shape([](WalletShape &s) { s.bad_password_digest = true; }),
         MKSTORE_E_CHECK_DIGEST},
        {"password of 97 bytes",
         shape([](WalletShape &s) { s.creds[0].password = std::string(97, 'p'); }),
         MKSTORE_E_DECRYPT},
        {"password of 96 bytes",
         shape([](WalletShape &s) { s.creds[0].password = std::string(96, 'p'); }), 0},
        {"byte after the last item", shape([](WalletShape &s) { s.trailing = 1; }),
         MKSTORE_E_CHECK_FILE},
        {"items past the plain body", shape([](WalletShape &s) { s.cut_plain = 3; }),
         MKSTORE_E_CHECK_FILE},
    };
    for (const Case &c : cases) {
        // write_wallet's result is saved with the default mode 0600, the mode the reader accepts.
        ASSERT_TRUE(save(wvtest::write_wallet(c.shape))) << c.what;
        mkstore_ctl_info ctl;
        const int32_t got = read(1, &ctl);
        // When a case names a second code, getting that code passes; any other result must equal
        // rc.
        if (c.also == 0 || got != c.also) {
            EXPECT_EQ(got, c.rc) << c.what;
        }
        if (c.rc == 0) {
            EXPECT_EQ(ctl.count, int32_t(c.shape.creds.size())) << c.what;
            // The PEM is present only from version 2 on, matching write_wallet's condition.
            EXPECT_EQ(ctl.pem_len != 0, c.shape.version >= 2) << c.what;
            if (c.shape.version >= 2) {
                // The key is the same process-wide one the writer used, so the PEM text matches
                // exactly.
                EXPECT_EQ(std::string(ctl.rsa_pem), wvtest::wallet_pem()) << c.what;
            }
            int i = 0;
            // The list must keep the writer's order, item by item.
            for (const mkstore_service *s = ctl.first; s != nullptr; s = s->next, i++) {
                EXPECT_EQ(s->number, c.shape.creds[size_t(i)].number) << c.what;
                EXPECT_EQ(s->alias, c.shape.creds[size_t(i)].alias) << c.what;
                EXPECT_EQ(s->user, c.shape.creds[size_t(i)].user) << c.what;
                EXPECT_EQ(s->password, c.shape.creds[size_t(i)].password) << c.what;
            }
        } else {
            // Nothing half read stays behind for the caller.
            mkstore_ctl_info_destroy(&ctl);
            EXPECT_EQ(ctl.first, nullptr) << c.what;
            EXPECT_EQ(ctl.rsa, nullptr) << c.what;
        }
        mkstore_ctl_info_destroy(&ctl);
        const Found f = find("svc_a");
        // find returns 1 whenever the wallet reads and 0 on any refusal; the lookup test shows 1
        // even for an alias with no match.
        EXPECT_EQ(f.rc, c.rc == 0 ? 1 : 0) << c.what;
        if (c.rc != 0) {
            // On refusal both buffers are emptied, not left as the "x" they started with.
            EXPECT_EQ(f.user + f.password, "") << c.what;
        }
    }
}

TEST_F(Wallet, LookupByAliasIgnoresCaseAndTakesTheFirstStored)
{
    WalletShape s;
    // "dup" and "DUP" differ only in case; the lookup ignores case and returns the earliest stored
    // one, so "Dup" gets "first", not "second".
    s.creds = {{"dup", "first", "One1111111"},
               {"Svc_B", "bob", "Two2222222"},
               {"DUP", "second", "Three33333"}};
    ASSERT_TRUE(save(wvtest::write_wallet(s)));
    struct Case {
        const char *alias;
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"dup", "first", "One1111111"},
        {"Dup", "first", "One1111111"},
        {"SVC_b", "bob", "Two2222222"},
        {"none", "", ""},
        {"", "", ""},
    };
    // A missing or empty alias still gives rc 1 with empty user and password, so rc reports that
    // the wallet was read, not that a credential matched.
    for (const Case &c : cases) {
        const Found f = find(c.alias);
        EXPECT_EQ(f.rc, 1) << c.alias;
        EXPECT_EQ(f.user, c.user) << c.alias;
        EXPECT_EQ(f.password, c.password) << c.alias;
    }
}

// The writer's and the reader's code pages: the alias goes to the wallet's,
// the user name and password come back in the reader's.
TEST_F(Wallet, CodePagesBothWays)
{
    const std::string alias = "数据库服务";
    const std::string user = "用户甲";
    const std::string pwd = "口令Pw#12345";
    struct Case {
        int32_t writer;
        int32_t reader;
        bool gb_out;
    };
    // gb_out is true exactly when the reader's page is not 1, so reader page 2 gets the same
    // output as page 10. For example, {10, 1, false} writes through gb, looks up with the plain
    // alias and expects the plain user and password back.
    const Case cases[] = {
        {1, 1, false}, {10, 10, true}, {10, 1, false}, {1, 10, true}, {10, 2, true}, {1, 2, true},
    };
    for (const Case &c : cases) {
        WalletShape s;
        s.code_page = c.writer;
        s.creds = {{alias, user, pwd}};
        ASSERT_TRUE(save(wvtest::write_wallet(s)));
        // The alias is passed through gb for any reader page other than 1.
        const bool gb_in = c.reader != 1;
        const Found f = find(gb_in ? wvtest::gb(alias) : alias, c.reader);
        EXPECT_EQ(f.rc, 1) << c.writer << "/" << c.reader;
        EXPECT_EQ(f.user, c.gb_out ? wvtest::gb(user) : user) << c.writer << "/" << c.reader;
        EXPECT_EQ(f.password, c.gb_out ? wvtest::gb(pwd) : pwd) << c.writer << "/" << c.reader;
    }
    // A text that does not convert finds nothing and says so: a reader in
    // GB18030 with a malformed alias against a UTF-8 wallet.
    WalletShape s;
    s.creds = {{alias, user, pwd}};
    ASSERT_TRUE(save(wvtest::write_wallet(s)));
    // The failed conversion gives rc 0, unlike an alias that merely matches nothing.
    EXPECT_EQ(find("\x81", 10).rc, 0);
}

TEST_F(Wallet, OnlyTheOwnersPrivateFileIsRead)
{
    WalletShape s;
    s.creds = kCreds;
    const std::vector<uint8_t> bytes = wvtest::write_wallet(s);
    struct Case {
        mode_t mode;
        int32_t rc;
    };
    // Owner read-write and owner read-only are read; any group or other bit, read or write, gives
    // MKSTORE_E_CHECK_FILE.
    const Case cases[] = {
        {0600, 0},
        {0400, 0},
        {0640, MKSTORE_E_CHECK_FILE},
        {0604, MKSTORE_E_CHECK_FILE},
        {0620, MKSTORE_E_CHECK_FILE},
        {0602, MKSTORE_E_CHECK_FILE},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(save(bytes, c.mode));
        EXPECT_EQ(read(), c.rc) << std::oct << c.mode;
    }
    const std::string path = dir_.file(MKSTORE_FILE_NAME);
    // Only root can hand the file to another owner; the case then expects the owner check to
    // refuse it.
    if (geteuid() == 0) {
        ASSERT_TRUE(save(bytes));
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(read(), MKSTORE_E_CHECK_FILE);
    }
    // A link is not followed to a wallet elsewhere.
    wvtest::TempDir other;
    ASSERT_TRUE(wvtest::write_file(other.file("w"), std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(chmod(other.file("w").c_str(), 0600), 0);
    unlink(path.c_str());
    ASSERT_EQ(symlink(other.file("w").c_str(), path.c_str()), 0);
    // A link gives MKSTORE_E_OPEN, while a missing file gives MKSTORE_E_NO_FILE, so callers can
    // tell the two apart.
    EXPECT_EQ(read(), MKSTORE_E_OPEN);
    unlink(path.c_str());
    EXPECT_EQ(read(), MKSTORE_E_NO_FILE);
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(nullptr, &ctl);
    ctl.report = 0;
    // A directory that does not exist still parses; only the read reports MKSTORE_E_NO_DIR.
    ASSERT_EQ(mkstore_parse_cmd_wrl(&ctl, (dir_.path() + "/nowhere").c_str()), 0);
    EXPECT_EQ(mkstore_ctl_read_from_file(&ctl), MKSTORE_E_NO_DIR);
    mkstore_ctl_info_destroy(&ctl);
}

// The wallet tool's read checks the typed wallet password against the
// stored digest (in the writer's code page) and says why it stops.
TEST_F(Wallet, ToolReadChecksTheWalletPassword)
{
    WalletShape s;
    // The wallet is written in page 10 while the reader below types its password in page 1.
    s.code_page = 10;
    s.wallet_password = "钱包Pw#2026";
    s.creds = kCreds;
    ASSERT_TRUE(save(wvtest::write_wallet(s)));
    struct Case {
        const char *typed;
        int32_t rc;
        const char *said;
    };
    const Case cases[] = {
        {"钱包Pw#2026", 0, ""},
        {"钱包Pw#2025", MKSTORE_E_BAD_MAC,
         "mkstore-86531: Invalid MAC for Wallet. Wallet verification failed.\n"},
        {"", MKSTORE_E_BAD_MAC,
         "mkstore-86531: Invalid MAC for Wallet. Wallet verification failed.\n"},
    };
    for (const Case &c : cases) {
        mkstore_ctl_info ctl;
        mkstore_ctl_info_init(nullptr, &ctl);
        // Language 1 selects the English text, and report stays on so the message reaches stderr.
        ctl.language = 1;
        ctl.code_page = 1;
        ctl.typed_pwd = c.typed;
        ASSERT_EQ(mkstore_parse_cmd_wrl(&ctl, dir_.path().c_str()), 0);
        // The parse also derives the backup file's path in the same directory.
        EXPECT_EQ(std::string(ctl.bak_path), dir_.file(MKSTORE_BAK_NAME));
        testing::internal::CaptureStderr();
        EXPECT_EQ(mkstore_ctl_read_from_file(&ctl), c.rc) << c.typed;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.typed;
        // A refused password leaves no credentials counted.
        EXPECT_EQ(ctl.count, c.rc == 0 ? 2 : 0) << c.typed;
        mkstore_ctl_info_destroy(&ctl);
    }
}

TEST(WalletDirectory, ParsedOnceWithinItsLengths)
{
    struct Case {
        const char *what;
        std::string dir;
        int32_t rc;
        const char *path;
    };
    // A trailing separator is dropped and a relative path kept, e.g. "/w/dir/" gives
    // "/w/dir/wvwallet.prikey"; 236 characters parse while 237 are too long.
    const Case cases[] = {
        {"plain", "/w/dir", 0, "/w/dir/wvwallet.prikey"},
        {"trailing separator", "/w/dir/", 0, "/w/dir/wvwallet.prikey"},
        {"relative", "w", 0, "w/wvwallet.prikey"},
        {"empty", "", MKSTORE_E_NO_DIR, nullptr},
        {"two separators in a row", "/w//dir", MKSTORE_E_NO_DIR, nullptr},
        {"236 characters", "/" + std::string(235, 'd'), 0, nullptr},
        {"237 characters", "/" + std::string(236, 'd'), MKSTORE_E_DIR_TOO_LONG, nullptr},
        {"257 characters", "/" + std::string(256, 'd'), MKSTORE_E_DIR_TOO_LONG, nullptr},
    };
    for (const Case &c : cases) {
        mkstore_ctl_info ctl;
        mkstore_ctl_info_init(nullptr, &ctl);
        ctl.report = 0;
        EXPECT_EQ(mkstore_parse_cmd_wrl(&ctl, c.dir.c_str()), c.rc) << c.what;
        if (c.rc == 0 && c.path != nullptr) {
            EXPECT_STREQ(ctl.path, c.path) << c.what;
        }
        if (c.rc == 0) {
            // A second directory on the same ctl is refused, so each ctl takes its directory once.
            EXPECT_EQ(mkstore_parse_cmd_wrl(&ctl, "/x"), MKSTORE_E_DUP_CMD) << c.what;
        }
    }
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(nullptr, &ctl);
    ctl.report = 0;
    // A null directory gives MKSTORE_E_DIR_TOO_LONG, not MKSTORE_E_NO_DIR.
    EXPECT_EQ(mkstore_parse_cmd_wrl(&ctl, nullptr), MKSTORE_E_DIR_TOO_LONG);
}

TEST(WalletMessages, TableAndFormatting)
{
    for (int32_t code = MKSTORE_CODE_LAST; code >= MKSTORE_CODE_FIRST; code--) {
        const mkstore_err_info *row = mkstore_err_find(code);
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(row->code, code);
        // The codes whose texts take an argument, in ranges and single values; every other code
        // must have with_arg 0.
        const bool arg = (code <= -86501 && code >= -86507) || (code <= -86514 && code >= -86519) ||
                         (code <= -86525 && code >= -86529) || (code <= -86532 && code >= -86535) ||
                         code == -86537 || code == -86540;
        EXPECT_EQ(row->with_arg, arg ? 1 : 0) << code;
        // All three language texts must be non-empty.
        for (const char *t : {row->zh, row->zht, row->en}) {
            EXPECT_NE(t[0], '\0') << code;
            // A text never carries a conversion other than the one %s.
            for (const char *p = strchr(t, '%'); p != nullptr; p = strchr(p + 2, '%'))
                EXPECT_EQ(p[1], 's') << code;
        }
    }
    EXPECT_EQ(mkstore_err_find(-86499), nullptr);
    EXPECT_EQ(mkstore_err_find(-86542), nullptr);
    struct Case {
        int32_t language;
        int32_t code;
        const char *arg;
        int32_t prefix;
        const char *text;
    };
    // The prefix flag adds "mkstore-" and the code's digits: -86540 with "3" gives "mkstore-86540:
    // File version too high. Version: 3.". -86513 takes no argument, so "ignored" never appears.
    // "%s%n" is inserted literally, not formatted again. An unknown code such as -1 yields an
    // empty string.
    const Case cases[] = {
        {1, -86540, "3", 1, "mkstore-86540: File version too high. Version: 3."},
        {1, -86504, "/w", 0, "/w (No such directory)"},
        {1, -86513, "ignored", 1, "mkstore-86513: Out of memory"},
        {1, -86501, "%s%n", 0, "Invalid command: %s%n"},
        {0, -86506, "/f", 0, "/f (文件不存在)"},
        {2, -86506, "/f", 0, "/f (檔案不存在)"},
        {1, -1, "x", 1, ""},
    };
    for (const Case &c : cases) {
        char out[256];
        mkstore_format_msg(c.language, c.code, c.arg, c.prefix, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    // Every code answers itself, with the report switch off silently.
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(nullptr, &ctl);
    ctl.report = 0;
    testing::internal::CaptureStderr();
    // The report functions return the code they were given; with report 0 nothing reaches stderr.
    EXPECT_EQ(mkstore_report_error(&ctl, -86529, "/p"), -86529);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ctl.report = 1;
    ctl.language = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkstore_report_error(&ctl, -86506, "/p"), -86506);
    EXPECT_EQ(mkstore_report_info(&ctl, -86536, 0), -86536);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mkstore-86506: /p (No such file)\nWV Secret Store entries:");
    ctl.language = 0;
    ctl.code_page = 10;
    testing::internal::CaptureStderr();
    // Language 0 with code page 10 prints the Chinese text passed through gb.
    mkstore_report_info(&ctl, -86513, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), wvtest::gb("内存不足") + "\n");
}

} // namespace
} // namespace wallet_test
