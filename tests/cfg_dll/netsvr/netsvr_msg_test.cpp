// The network-server configuration message: length, layout, merge, and
// received messages that are cut or damaged.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "netsvr_fixture.h"

namespace
{

using netsvr_test::kBase;
using netsvr_test::NetsvrTest;
using netsvr_test::packed;

// Replaces every occurrence. The next search starts after the text just inserted, so a replacement
// that contains from (for example svr1 to svr11) is not rewritten again and the loop ends.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// kBase without server 1 and its user.
std::string without_server1()
{
    // Each erase finds a section header and removes exactly the text kBase holds for that section.
    // If kBase changes, these literal strings must change with it, or find returns npos.
    std::string t = kBase;
    t.erase(t.find("[NETSVR]\nNETSVR_ID = 1"), strlen("[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = "
                                                      "svr1\nNETSVR_ADDR = "
                                                      "127.0.0.1:6001/localhost:6002\n"));
    t.erase(t.find("[NETUSR]\nNETSVR_ID = 1"),
            strlen("[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = u1\n"
                   "NETUSR_ADDR = 127.0.0.1:7000\n"));
    return t;
}

TEST_F(NetsvrTest, LengthEqualsBytesPacked)
{
    ASSERT_EQ(load(kBase), 0);
    uint32_t len = netsvr_cfg_sys_len_calc();
    // Five 0xEE bytes ahead of the record check that pack starts at the offset it is given and
    // advances it by exactly len.
    std::vector<uint8_t> buf(len + 5, 0xEE);
    uint32_t off = 5;
    ASSERT_EQ(netsvr_cfg_sys_pack(buf.data(), &off), 0);
    EXPECT_EQ(off, len + 5);
    wv::ByteReader r(buf.data() + 5, len);
    EXPECT_EQ(r.u32le(), 3u); // the configuration site, self and one server
    // The header is the record count followed by the sender's ini path, stored as a 32-bit length
    // and its bytes.
    uint32_t path_len = r.u32le();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.bytes(path_len)), path_len), file());
    // The first record: the configuration site.
    EXPECT_EQ(r.u16le(), 0);
    // The section and name are stored upper-case: the name cfg in kBase comes back as CFG.
    EXPECT_EQ(r.text16le(), "NETCFG");
    EXPECT_EQ(r.text16le(), "CFG");
    // An address list (a count, then a host text and port for each entry) is followed by a
    // separate port list with its own count.
    EXPECT_EQ(r.u32le(), 1u);
    EXPECT_EQ(r.text16le(), "127.0.0.1");
    EXPECT_EQ(r.u16le(), 6000);
    EXPECT_EQ(r.u32le(), 1u);
    EXPECT_EQ(r.u16le(), 6000);
    EXPECT_EQ(r.u16le(), 0); // no users
    // Self, with its two users.
    EXPECT_EQ(r.u16le(), 2);
    EXPECT_EQ(r.text16le(), "NETSVR");
    EXPECT_EQ(r.text16le(), "SVR2");
    // ok() stays true only if no read ran past the len bytes given to the reader.
    EXPECT_TRUE(r.ok());
    // Per record and per user.
    const netsvr_cfg *self = netsvr_cfg_get_self();
    // Self's first user is u2, which has no address line in kBase, so its host is empty.
    const netusr_cfg *u = self->usr_first;
    std::vector<uint8_t> one(netusr_cfg_len_calc(u));
    // 19 bytes: 11 fixed bytes, namely the id (2), the two text lengths (2 + 2), the owner id (2),
    // the one-byte host length and the port (2). Added to these are the 6 bytes of NETUSR, the 2
    // of U2 and a host of 0 bytes.
    EXPECT_EQ(one.size(), 11u + 6 + 2 + 0);
    EXPECT_EQ(netusr_cfg_pack(u, one.data()), one.size());
    std::vector<uint8_t> rec(netsvr_cfg_len_calc(self));
    EXPECT_EQ(rec.size(), 10u + 6 + 4 + (9 + 4) + 2 + 6 + 2 * 19);
    EXPECT_EQ(netsvr_cfg_pack(self, rec.data()), rec.size());
}

TEST_F(NetsvrTest, MergeDropsWhatTheSenderLacks)
{
    // The message comes from a configuration without server 1. The receiver then loads the full
    // kBase, so the merge has to remove server 1 and its user 10.
    ASSERT_EQ(load(without_server1()), 0);
    const std::vector<uint8_t> msg = packed();
    ASSERT_EQ(load(kBase), 0);
    // Starting at -1 shows that unpack writes changed itself.
    int32_t changed = -1;
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_name("SVR1"), nullptr);
    EXPECT_EQ(netusr_cfg_find_by_id(10), nullptr);
    EXPECT_EQ(netsvr_cfg_find_usr_by_name("U1"), nullptr);
    // svr_num counts neither self nor the configuration site. Server 1 was the only one counted
    // here, and it is gone.
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 0u);
    EXPECT_NE(netsvr_cfg_get_self(), nullptr);
    // The same message again changes nothing.
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed), 0);
    EXPECT_EQ(changed, 0);
    // The sender's path is not taken.
    EXPECT_EQ(std::string(netsvr_cfg_sys_get()->ini_path), file());
}

TEST_F(NetsvrTest, MergeAddsAndRenames)
{
    std::string renamed = replace_all(kBase, "svr1", "svr9");
    renamed = replace_all(renamed, "NETUSR_NAME = u3", "NETUSR_NAME = u7");
    renamed = replace_all(renamed, "127.0.0.1:7000", "127.0.0.1:7100");
    // The sender is the configuration site. Its copy has server 1 renamed to svr9, user 12 renamed
    // to u7 and user 10's port moved to 7100, and the message carries all three changes.
    ASSERT_EQ(load(renamed, "cfg"), 0);
    const std::vector<uint8_t> msg = packed();
    // The receiver starts without server 1, so SVR9 arrives as a new server with id 1 and brings
    // user 10 with it.
    ASSERT_EQ(load(without_server1()), 0);
    int32_t changed = 0;
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed), 0);
    EXPECT_EQ(changed, 1);
    netsvr_cfg *s9 = netsvr_cfg_find_by_name("SVR9");
    ASSERT_NE(s9, nullptr);
    EXPECT_EQ(s9->id, 1);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), s9);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 1u);
    ASSERT_NE(netusr_cfg_find_by_id(10), nullptr);
    EXPECT_EQ(netusr_cfg_find_by_id(10)->port, 7100);
    EXPECT_EQ(netusr_cfg_find_by_id(10)->svr, s9);
    EXPECT_EQ(netsvr_cfg_find_usr_by_name("U3"), nullptr);
    EXPECT_EQ(netsvr_cfg_find_usr_by_name("U7"), netusr_cfg_find_by_id(12));
    // Self is still self, out of the list.
    EXPECT_STREQ(netsvr_cfg_get_self()->name, "SVR2");

    // A rename of a known server moves it in the name table.
    ASSERT_EQ(load(kBase), 0);
    // This time the receiver already holds server 1 as SVR1. The merge must drop the old name from
    // the name table, and a second merge of the same message must find nothing to change.
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(netsvr_cfg_find_by_name("SVR1"), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_name("SVR9"), netsvr_cfg_find_by_id(1));
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed), 0);
    EXPECT_EQ(changed, 0);
}

// Every prefix shorter than the full message, including zero bytes, must be refused. changed stays
// 0 and the packed configuration stays byte-for-byte the same as before.
TEST_F(NetsvrTest, CutMessagesChangeNothing)
{
    ASSERT_EQ(load(kBase, "cfg"), 0);
    const std::vector<uint8_t> msg = packed();
    ASSERT_EQ(load(without_server1()), 0);
    const std::vector<uint8_t> before = packed();
    for (uint32_t cut = 0; cut < msg.size(); ++cut) {
        int32_t changed = -1;
        EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, cut, msg.data(), &changed), EC_NETSVR_BAD_MSG)
            << cut;
        EXPECT_EQ(changed, 0);
    }
    EXPECT_EQ(packed(), before);
}

// Writes a message with one server record from its parts.
struct MsgBuilder {
    // buf must stay declared before w. Members are initialised in declaration order, and w takes
    // buf's data pointer.
    std::vector<uint8_t> buf = std::vector<uint8_t>(4096);
    wv::ByteWriter w{buf.data(), buf.size()};
    std::vector<uint8_t> done()
    {
        // Shrinking to the written length keeps the bytes already written; done returns them as
        // the finished message.
        buf.resize(w.pos());
        return buf;
    }
};

// The message claims `records` records but holds exactly one server record, behind an empty sender
// path. Addresses and ports count up from 6100. Users get ids from first_user and names made of
// user_name plus their index.
std::vector<uint8_t> one_server(uint32_t records, const std::string &sect, const std::string &name,
                                uint32_t addrs, const std::string &host, uint32_t ports,
                                uint16_t users, const std::string &user_host,
                                const std::string &user_name = "UX", uint16_t id = 5,
                                uint16_t first_user = 500)
{
    MsgBuilder b;
    b.w.u32le(records);
    b.w.u32le(0);
    b.w.u16le(id);
    b.w.text16le(sect);
    b.w.text16le(name);
    b.w.u32le(addrs);
    for (uint32_t i = 0; i < addrs; ++i) {
        b.w.text16le(host);
        b.w.u16le(uint16_t(6100 + i));
    }
    b.w.u32le(ports);
    for (uint32_t i = 0; i < ports; ++i) {
        b.w.u16le(uint16_t(6100 + i));
    }
    b.w.u16le(users);
    for (uint16_t i = 0; i < users; ++i) {
        b.w.u16le(uint16_t(first_user + i));
        b.w.text16le("NETUSR");
        b.w.text16le(user_name + std::to_string(i));
        // The owner id written for each user is always 5, the same as the default server id.
        b.w.u16le(5);
        b.w.text8(user_host);
        b.w.u16le(7000);
    }
    return b.done();
}

TEST_F(NetsvrTest, MalformedMessagesAreRefusedWhole)
{
    ASSERT_EQ(load(kBase), 0);
    const std::vector<uint8_t> before = packed();
    // In the last case the name is 128 Us plus the index 0 that one_server appends, so 129 bytes
    // long. The well-formed first case is skipped in the loop and applied only at the end, because
    // applying it would change the state every bad case is compared against.
    struct Case {
        const char *what;
        std::vector<uint8_t> msg;
        int32_t code;
    } cases[] = {
        {"well formed", one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 1, ""), 0},
        {"records past the bound", one_server(1027, "NETSVR", "S5", 1, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"more records than sent", one_server(2, "NETSVR", "S5", 1, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"five addresses", one_server(1, "NETSVR", "S5", 5, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"five ports", one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 5, 0, ""), EC_NETSVR_BAD_MSG},
        {"seventeen users", one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 17, ""),
         EC_NETSVR_BAD_MSG},
        {"name of 129", one_server(1, "NETSVR", std::string(129, 'N'), 1, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"empty name", one_server(1, "NETSVR", "", 1, "127.0.0.1", 1, 0, ""), EC_NETSVR_BAD_MSG},
        {"name with a terminator",
         one_server(1, "NETSVR", std::string("S\0X", 3), 1, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"other section", one_server(1, "NETUSR", "S5", 1, "127.0.0.1", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"host not an address", one_server(1, "NETSVR", "S5", 1, "a.example", 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"host of 65", one_server(1, "NETSVR", "S5", 1, std::string(65, '1'), 1, 0, ""),
         EC_NETSVR_BAD_MSG},
        {"user host not an address", one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 1, "x;y"),
         EC_NETSVR_BAD_MSG},
        {"server id past the file's range",
         one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 0, "", "UX", 895), EC_NETSVR_BAD_MSG},
        {"user id past the file's range",
         one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 1, "", "UX", 5, 16255),
         EC_NETSVR_BAD_MSG},
        {"name that would start a line of the file",
         one_server(1, "NETSVR", "S5\n[NETCFG]", 1, "127.0.0.1", 1, 0, ""), EC_NETSVR_BAD_MSG},
        {"user name that would start a line of the file",
         one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 1, "", "U]\nNETUSR_ID = 1\n#"),
         EC_NETSVR_BAD_MSG},
        {"user name of 129",
         one_server(1, "NETSVR", "S5", 1, "127.0.0.1", 1, 1, "", std::string(128, 'U')),
         EC_NETSVR_BAD_MSG},
    };
    for (Case &c : cases) {
        if (c.code == 0) {
            continue;
        }
        int32_t changed = -1;
        EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(c.msg.size()), c.msg.data(), &changed),
                  c.code)
            << c.what;
        EXPECT_EQ(changed, 0) << c.what;
        // A refused message must leave the whole configuration unchanged, not just report an
        // error.
        EXPECT_EQ(packed(), before) << c.what;
    }
    // The well-formed one is taken: server 5 replaces server 1.
    const std::vector<uint8_t> &ok = cases[0].msg;
    int32_t changed = 0;
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(ok.size()), ok.data(), &changed), 0);
    // The well-formed message lacks server 1, so server 1 is dropped while server 5 and its user
    // 500 are added.
    EXPECT_EQ(changed, 1);
    EXPECT_NE(netsvr_cfg_find_by_name("S5"), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), nullptr);
    EXPECT_NE(netusr_cfg_find_by_id(500), nullptr);
    // A zero-length message with no buffer and no changed pointer is refused as a bad message as
    // well.
    EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, 0, nullptr, nullptr), EC_NETSVR_BAD_MSG);
}

TEST_F(NetsvrTest, MergeNeedsASetUpModule)
{
    ASSERT_EQ(load(kBase), 0);
    const std::vector<uint8_t> msg = packed();
    // Once the module is destroyed, a merge returns EC_NETSVR_NOT_INIT rather than a bad-message
    // code.
    netsvr_cfg_sys_destroy(nullptr);
    EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), nullptr),
              EC_NETSVR_NOT_INIT);
}

} // namespace

namespace
{

// Replaces only the first occurrence. The test fails if from is absent, so a pattern that no
// longer matches the packed layout shows up as a failure instead of testing an unchanged message.
std::vector<uint8_t> with_bytes_replaced(std::vector<uint8_t> msg, const std::string &from,
                                         const std::string &to)
{
    std::string s(msg.begin(), msg.end());
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Names and ids the file keeps once are kept once by a merge too.
TEST_F(NetsvrTest, MessagesWithRepeatedNamesAreRefused)
{
    ASSERT_EQ(load(kBase, "cfg"), 0);
    const std::vector<uint8_t> msg = packed();
    ASSERT_EQ(load(kBase), 0);
    const std::vector<uint8_t> before = packed();
    // The first message makes two servers named SVR2 and the second makes two users named U2. The
    // third rewrites the id bytes in front of a user record's NETUSR text to another user's id,
    // and renames U1 so that only the id repeats.
    const std::vector<std::vector<uint8_t>> bad = {
        with_bytes_replaced(msg, "SVR1", "SVR2"), // two servers of one name
        with_bytes_replaced(msg, "U1", "U2"),     // two users of one name
        with_bytes_replaced(
            with_bytes_replaced(msg, "\x0a\x00\x06\x00NETUSR", "\x0b\x00\x06\x00NETUSR"), "U1",
            "U9"), // two users of one id
    };
    for (const std::vector<uint8_t> &m : bad) {
        int32_t changed = -1;
        EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(m.size()), m.data(), &changed),
                  EC_NETSVR_BAD_MSG);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(packed(), before);
    }
    // Without self's record, no other record may take self's name.
    ASSERT_EQ(load("[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 127.0.0.1:6000\n"
                   "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr2\nNETSVR_ADDR = 127.0.0.1:6001\n"
                   "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = u1\n",
                   "cfg"),
              0);
    const std::vector<uint8_t> takes_self_name = packed();
    ASSERT_EQ(load(kBase), 0);
    int32_t refused = -1;
    EXPECT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(takes_self_name.size()),
                                    takes_self_name.data(), &refused),
              EC_NETSVR_BAD_MSG);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(packed(), before);
    // A message that gives self's name to another server while renaming
    // self: self follows its name, the old self rejoins the list.
    ASSERT_EQ(load(replace_all(kBase, "NETSVR_NAME = svr1", "NETSVR_NAME = svrx"), "cfg"), 0);
    std::vector<uint8_t> lacking_self = packed();
    // The two replacements must run in this order. That way the SVR2 being replaced is self's
    // original name, not the one just written in place of SVRX.
    lacking_self = with_bytes_replaced(lacking_self, "SVR2", "SVRY");
    lacking_self = with_bytes_replaced(lacking_self, "SVRX", "SVR2");
    ASSERT_EQ(load(kBase), 0);
    int32_t changed = 0;
    ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(lacking_self.size()), lacking_self.data(),
                                    &changed),
              0);
    EXPECT_EQ(changed, 1);
    // Self follows the name SVR2 to server 1. The old self, server 2, is now the only server in
    // the list.
    EXPECT_EQ(netsvr_cfg_get_self()->id, 1);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 1u);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_first->id, 2);
}

} // namespace

namespace
{

TEST_F(NetsvrTest, OneRecordAndOneUser)
{
    ASSERT_EQ(load(kBase, "cfg"), 0);
    const netsvr_cfg *s1 = netsvr_cfg_find_by_id(1);
    // Packs server 1's record and user 11 on their own, as the configuration site holds them.
    std::vector<uint8_t> rec(netsvr_cfg_len_calc(s1));
    ASSERT_EQ(netsvr_cfg_pack(s1, rec.data()), rec.size());
    const netusr_cfg *u2 = netusr_cfg_find_by_id(11);
    std::vector<uint8_t> usr(netusr_cfg_len_calc(u2));
    ASSERT_EQ(netusr_cfg_pack(u2, usr.data()), usr.size());

    ASSERT_EQ(load(without_server1()), 0);
    uint16_t id = 0;
    int32_t code = 1, changed = 0;
    // The record-level unpack calls below all run between netsvr_cfg_sys_enter and
    // netsvr_cfg_sys_exit. netsvr_cfg_sys_unpack is called without this pair elsewhere.
    netsvr_cfg_sys_enter();
    for (uint32_t cut = 0; cut < rec.size(); ++cut) {
        // Each cut record returns 0 bytes consumed and sets code to a bad-message code. None of
        // the cuts sets changed.
        EXPECT_EQ(netsvr_cfg_unpack(nullptr, rec.data(), cut, &id, &code, &changed), 0u);
        EXPECT_EQ(code, EC_NETSVR_BAD_MSG);
    }
    EXPECT_EQ(changed, 0);
    // A whole record returns its full size consumed and reports the id it carried.
    EXPECT_EQ(netsvr_cfg_unpack(nullptr, rec.data(), uint32_t(rec.size()), &id, &code, &changed),
              rec.size());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(changed, 1);
    netsvr_cfg *added = netsvr_cfg_find_by_id_low(1);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->name, "SVR1");
    // Server 1's record brings only user 10.
    EXPECT_EQ(added->usr_num, 1);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 1u);
    // A user, moved under server 1 by its record: attached there.
    changed = 0;
    // Unpacked against server 1, user 11 is counted under it, which raises usr_num to 2.
    EXPECT_EQ(
        netusr_cfg_unpack(nullptr, added, usr.data(), uint32_t(usr.size()), &id, &code, &changed),
        usr.size());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(added->usr_num, 2);
    // One byte short, the user record is refused and nothing is consumed.
    EXPECT_EQ(netusr_cfg_unpack(nullptr, added, usr.data(), uint32_t(usr.size()) - 1, &id, &code,
                                &changed),
              0u);
    EXPECT_EQ(code, EC_NETSVR_BAD_MSG);
    netsvr_cfg_sys_exit();
}

} // namespace

namespace
{

// Look-ups by name and id while merges drop and bring back a server: each
// answer is one of the two states, never a torn one.
TEST_F(NetsvrTest, LookupsDuringMerges)
{
    ASSERT_EQ(load(without_server1()), 0);
    const std::vector<uint8_t> without = packed();
    ASSERT_EQ(load(kBase, "svr2"), 0);
    const std::vector<uint8_t> with = packed();
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Three readers query by name and read the packed length in a loop, while the main thread
    // alternates the two messages. Any value outside the two states counts as bad, and so does U1
    // reported under an owner other than 1.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                int32_t s = netsvr_cfg_find_id_by_name("SVR1");
                uint16_t owner = 0;
                int32_t u = netusr_cfg_find_id_by_name("U1", &owner);
                uint32_t len = netsvr_cfg_sys_len_calc();
                if ((s != 1 && s != -1) || (u != 10 && u != -1) || (u == 10 && owner != 1) ||
                    (len != with.size() && len != without.size())) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 400; ++i) {
        // The receiver starts in the with state, and even i applies without. Every merge therefore
        // flips the state and must report a change.
        const std::vector<uint8_t> &m = i % 2 ? with : without;
        int32_t changed = 0;
        ASSERT_EQ(netsvr_cfg_sys_unpack(nullptr, uint32_t(m.size()), m.data(), &changed), 0);
        ASSERT_EQ(changed, 1);
    }
    done = true;
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
