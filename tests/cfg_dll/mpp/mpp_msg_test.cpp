// The configuration messages: golden sizes, round trips into another record,
// the short form's periodic map, comparison, and messages cut or damaged.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "base/codec.h"
#include "mpp_fixture.h"

using namespace mpptest;

namespace
{

using Bytes = std::vector<uint8_t>;

// Fixture helpers that build messages from the process's configuration and give the decoders fresh
// targets; each test first sets the sites it needs with configure.
class MppMsg : public MppTest
{
  protected:
    // The buffer holds the computed space plus a three-byte prefix, and len starts at 3. The
    // encoder must therefore append after the existing bytes and advance len from there. The
    // returned copy drops the prefix, leaving only the message.
    static Bytes encode_full(int32_t with_mal)
    {
        Bytes b(mpp_cfg_calc_encode_space(with_mal) + 3);
        uint32_t len = 3; // after bytes of the caller's own
        EXPECT_EQ(mpp_cfg_ep_info_encode(b.data(), &len, with_mal), 0);
        return Bytes(b.begin() + 3, b.begin() + len);
    }
    // The buffer is exactly the computed short-form length, so matching the written length against
    // it shows that the length calculation and the encoder agree byte for byte.
    static Bytes encode_simple(const mpp_cfg_sys_t *cfg)
    {
        Bytes b(mpp_cfg_sys_calc_simple_len(cfg));
        uint32_t len = 0;
        mpp_cfg_sys_encode_simple(cfg, b.data(), &len);
        EXPECT_EQ(len, b.size());
        return b;
    }
    // Every site slot starts with the free sequence number, so a decoder sees each slot marked
    // unused.
    static std::unique_ptr<mpp_cfg_sys_t> blank()
    {
        std::unique_ptr<mpp_cfg_sys_t> c(new mpp_cfg_sys_t());
        for (mpp_cfg &s : c->sites)
            s.seqno = MPP_CFG_FREE_SEQNO;
        return c;
    }
    // Raw byte copy of a record, compared later to show that a refused decode wrote nothing into
    // it.
    static Bytes snapshot(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        return Bytes(b, b + n);
    }
};

// Two sites, no mail data: 41062 bytes are reserved and 40038 written. n_site sits at offset 2 and
// the first site number at offset 8. The 42-byte short form ends with site numbers 0 and 1 as
// little-endian pairs at 38 and 40.
TEST_F(MppMsg, GoldenSizesOfTwoSites)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    EXPECT_EQ(mpp_cfg_calc_encode_space(0), 41062u);
    Bytes full = encode_full(0);
    EXPECT_EQ(full.size(), 40038u);
    EXPECT_EQ(wv::load_le16(&full[2]), 2); // n_site
    EXPECT_EQ(wv::load_le16(&full[8]), 0); // first site number
    EXPECT_EQ(mpp_cfg_sys_calc_simple_len(mpp_cfg_sys_get()), 42u);
    Bytes simple = encode_simple(mpp_cfg_sys_get());
    ASSERT_EQ(simple.size(), 42u);
    EXPECT_EQ(wv::load_le16(&simple[38]), 0);
    EXPECT_EQ(wv::load_le16(&simple[40]), 1);
    // With mail data the encoded message still fits the space computed for it.
    EXPECT_LE(encode_full(1).size(), mpp_cfg_calc_encode_space(1));
}

TEST_F(MppMsg, FullRoundTripIntoAnotherRecord)
{
    configure({{"DB2", 1}, {"DB1", 0}, {"DB3", 2}});
    // Site 2 is marked failed so that its status, 1, travels in the message.
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 2), 0);
    mpp_cfg_hashmap_delete_err_sites(nullptr);
    mpp_cfg_sys_get()->failover_flag = 1;
    Bytes msg = encode_full(0);
    auto other = blank();
    // Decoding into a separate record leaves the process's sites as they were, so the two can be
    // compared afterwards.
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex(msg.data(), uint32_t(msg.size()), other.get(), 0), 0);
    // The message lists sites in index order, which becomes the other
    // record's configuration order.
    EXPECT_EQ(other->seqno_list[0], 0);
    EXPECT_EQ(other->sites[2].status, 1u);
    EXPECT_EQ(other->sites[1].mal_site, mal_cfg_get_by_inst_name("DB2"));
    EXPECT_EQ(mpp_cfg_sys_get()->self, &other->sites[0]); // the process's own site
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // Rewrites the process's order list to index order, the order the decoded record received, so
    // the lists alone do not make the records differ.
    s->seqno_list[0] = 0, s->seqno_list[1] = 1, s->seqno_list[2] = 2;
    // With the last argument 1 the status counts. Once site 2 goes back to 0 in the copy, the
    // status-blind call still reports equal and the strict one does not.
    EXPECT_EQ(mpp_cfg_sys_is_same(s, other.get(), 1), 1);
    other->sites[2].status = 0;
    EXPECT_EQ(mpp_cfg_sys_is_same(s, other.get(), 0), 1);
    EXPECT_EQ(mpp_cfg_sys_is_same(s, other.get(), 1), 0);
    // One flipped bit in map entry 17 is enough to make even the status-blind comparison differ,
    // so the map is compared when status is ignored.
    other->hash_map[17] ^= 1;
    EXPECT_EQ(mpp_cfg_sys_is_same(s, other.get(), 0), 0);
}

TEST_F(MppMsg, DecodeIntoTheProcessKeepsOtherRecords)
{
    // A two-site message is decoded over a three-site process. n_site drops to 2, site 2 stays
    // because the message does not name it, the order list is left alone, and self points at site
    // 0.
    configure({{"DB1", 0}, {"DB2", 1}});
    Bytes msg = encode_full(0);
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // Set beforehand so that any rewrite of the order list by the decoder would show.
    s->seqno_list[0] = 2;
    ASSERT_EQ(mpp_cfg_ep_info_decode(msg.data(), uint32_t(msg.size())), 0);
    EXPECT_EQ(s->n_site, 2);
    EXPECT_STREQ(s->sites[2].inst_name, "DB3"); // not named: kept
    EXPECT_EQ(s->seqno_list[0], 2);             // not changed
    EXPECT_EQ(s->self, &s->sites[0]);
}

TEST_F(MppMsg, MailDataOverwriteTheMailSites)
{
    load_mal(mal_site("M1", "DB1", "10.0.0.1", 5001) + mal_site("M2", "DB2", "10.0.0.2", 5002));
    configure({{"DB1", 0}, {"DB2", 1}});
    // Encoded with the first mail configuration, then decoded after a different one is loaded. The
    // mail entries come back from the message, overwriting the second load, and the decoded site
    // links to the process's mail entry.
    Bytes msg = encode_full(1);
    load_mal(mal_site("X1", "DB7", "10.9.9.9", 6001) + mal_site("X2", "DB8", "10.9.9.8", 6002));
    auto other = blank();
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex(msg.data(), uint32_t(msg.size()), other.get(), 1), 0);
    mal_cfg_sys_t *mal = mal_cfg_sys_get();
    EXPECT_STREQ(mal->sites[1].inst_name, "DB2");
    EXPECT_STREQ(mal->sites[1].mal_host, "10.0.0.2");
    EXPECT_EQ(mal->sites[1].mal_port, 5002);
    EXPECT_EQ(other->sites[1].mal_site, &mal->sites[1]);
    // A site without mail site cannot be encoded with mail data.
    mpp_cfg_sys_get()->sites[1].mal_site = nullptr;
    Bytes b(mpp_cfg_calc_encode_space(1));
    uint32_t len = 0;
    // Encoding refuses with -9501 and reports no bytes written.
    EXPECT_EQ(mpp_cfg_ep_info_encode(b.data(), &len, 1), -9501);
    EXPECT_EQ(len, 0u);
}

TEST_F(MppMsg, ShortFormRepeatsTheMapPeriod)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    // Short form of two sites: the decoder refills all map slots by repeating the site numbers, so
    // slot i holds i % 2, and it copies the result into the old map too.
    Bytes msg = encode_simple(mpp_cfg_sys_get());
    auto other = blank();
    ASSERT_EQ(mpp_cfg_sys_decode_simple(msg.data(), uint32_t(msg.size()), other.get()), 0);
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        ASSERT_EQ(other->hash_map[i], i % 2) << i;
    EXPECT_EQ(memcmp(other->hash_map, other->old_hash_map, sizeof other->hash_map), 0);
    EXPECT_EQ(other->sites[0].mal_site, nullptr); // not touched

    // A single site numbered 1 makes every slot 1.
    configure({{"DB2", 1}});
    msg = encode_simple(mpp_cfg_sys_get());
    other = blank();
    ASSERT_EQ(mpp_cfg_sys_decode_simple(msg.data(), uint32_t(msg.size()), other.get()), 0);
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        ASSERT_EQ(other->hash_map[i], 1) << i;

    // Without sites both maps stay.
    empty();
    msg = encode_simple(mpp_cfg_sys_get());
    other = blank();
    // Sentinel in slot 0; it survives the decode, which shows that an empty short form writes no
    // map.
    other->hash_map[0] = 9;
    ASSERT_EQ(mpp_cfg_sys_decode_simple(msg.data(), uint32_t(msg.size()), other.get()), 0);
    EXPECT_EQ(other->hash_map[0], 9);
}

TEST_F(MppMsg, CutMessagesAreRefusedAndChangeNothing)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    const Bytes full = encode_full(0);
    const Bytes with_mal = encode_full(1);
    const Bytes simple = encode_simple(mpp_cfg_sys_get());
    auto other = blank();
    // Baselines of a fresh record and of the process before any decode.
    const Bytes clean = snapshot(other.get(), sizeof *other);
    const Bytes process = snapshot(mpp_cfg_sys_get(), sizeof(mpp_cfg_sys_t));
    // Every length shorter than the whole short form is refused with -6006.
    for (uint32_t n = 0; n < simple.size(); ++n)
        ASSERT_EQ(mpp_cfg_sys_decode_simple(simple.data(), n, other.get()), -6006) << n;
    // Every cut within the head and sites, and a sample through the maps.
    for (uint32_t n = 0; n < full.size(); n += n < 200 ? 1 : 997) {
        ASSERT_EQ(mpp_cfg_ep_info_decode_ex(full.data(), n, other.get(), 0), -6006) << n;
        ASSERT_EQ(mpp_cfg_ep_info_decode(full.data(), n), -6006) << n;
    }
    // Dropping only the last byte is refused too.
    EXPECT_EQ(mpp_cfg_ep_info_decode(full.data(), uint32_t(full.size() - 1)), -6006);
    for (uint32_t n = 0; n < 600; ++n)
        ASSERT_EQ(mpp_cfg_ep_info_decode_ex(with_mal.data(), n, other.get(), 1), -6006) << n;
    // After all the refusals both records match their baselines byte for byte, so a refused decode
    // changes neither.
    EXPECT_EQ(snapshot(other.get(), sizeof *other), clean);
    EXPECT_EQ(snapshot(mpp_cfg_sys_get(), sizeof(mpp_cfg_sys_t)), process);
}

TEST_F(MppMsg, DamagedFieldsAreRefused)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    // Each case below writes one little-endian 16-bit value at a byte offset of this message.
    const Bytes good = encode_full(0);
    // Head: state 0-1, n_site 2-3, 2pc 4, n_err 5-6, failover 7; site 0 at
    // 8: seqno, service length and text, instance length and text, status.
    struct Case {
        const char *what;
        size_t at;
        uint16_t value;
    } cases[] = {
        {"more sites than the table", 2, 1025},
        {"more failed than sites", 5, 3},
        {"site number past the table", 8, 1024},
        {"site number twice", 8, 1},
        {"empty service name", 10, 0},
        {"service name past 128", 10, 129},
        {"status unknown", 21, 9},
        {"map entry past the table", good.size() - 2, 1024},
    };
    auto other = blank();
    for (const Case &c : cases) {
        Bytes b = good;
        // Each case starts from a fresh copy of the good message, so only one field is damaged at
        // a time.
        wv::store_le16(&b[c.at], c.value);
        EXPECT_EQ(mpp_cfg_ep_info_decode_ex(b.data(), uint32_t(b.size()), other.get(), 0), -6006)
            << c.what;
    }
    Bytes b = good;
    // Byte 12 is the first byte of site 0's service name text, just after its length at 10.
    b[12] = '\n'; // a control byte in a name
    EXPECT_EQ(mpp_cfg_ep_info_decode(b.data(), uint32_t(b.size())), -6006);
    // The undamaged message still decodes into the same record the refused cases used.
    EXPECT_EQ(mpp_cfg_ep_info_decode_ex(good.data(), uint32_t(good.size()), other.get(), 0), 0);
}

TEST_F(MppMsg, SiteRecordsCompare)
{
    // Site and instance names compare without regard to case. The last argument adds status to the
    // comparison, and a different instance name differs either way.
    mpp_cfg a, b;
    mpp_cfg_init(&a, "S1");
    mpp_cfg_init(&b, "s1");
    strcpy(a.inst_name, "DB1");
    strcpy(b.inst_name, "db1");
    EXPECT_EQ(mpp_cfg_is_equal(&a, &b, 1), 1);
    b.status = 1;
    EXPECT_EQ(mpp_cfg_is_equal(&a, &b, 0), 1);
    EXPECT_EQ(mpp_cfg_is_equal(&a, &b, 1), 0);
    strcpy(b.inst_name, "DB2");
    EXPECT_EQ(mpp_cfg_is_equal(&a, &b, 0), 0);
}

} // namespace
