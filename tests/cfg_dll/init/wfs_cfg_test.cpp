// The distributed-storage client file: its rows and refusals, the default
// node, the packed message (golden) and messages cut or mutated.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "wv/aq_print.h"
#include "wv/wfs_cfg.h"
#include "wv_test.h"

namespace wfs_cfg_test
{
namespace
{

// Tests the distributed-storage client file, the global record read from it, and the record's
// packed message. load deinitialises first, writes the text, calls wfs_cfg_sys_init and keeps
// stderr in said_. A packed record must unpack back to identical bytes. Any message that is
// shorter, longer or changed at a checked field must be refused with -6006 and leave the current
// record untouched. kFile has two nodes, and its heartbeat interval of 4294967294 is accepted
// because it fits in 32 bits.
const std::string kFile = "WFS_COPY_NUM = 2\n"
                          "WFS_HB_INTERVAL = 4294967294\n"
                          "[rs1]\n"
                          "WFS_HOST = 10.0.0.1\n"
                          "WFS_PORT = 03720\n" // octal
                          "[rs2]\n"
                          "WFS_HOST = 10.0.0.2\n"
                          "WFS_PORT = 2001\n";

class Wfs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        aq_enable_print();
        // There is one file per process with no serial. Each load truncates and rewrites it.
        path_ = wvtest::exe_dir() + "/wvwfs-" + std::to_string(getpid()) + ".ini";
        // Deinitialising here clears any record left by an earlier test before the first load.
        wfs_cfg_sys_deinit();
    }
    void TearDown() override
    {
        wfs_cfg_sys_deinit();
        unlink(path_.c_str());
    }
    int32_t load(const std::string &text)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        wfs_cfg_sys_deinit();
        testing::internal::CaptureStderr();
        int32_t rc = wfs_cfg_sys_init(nullptr, path_.c_str());
        said_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string path_;
    std::string said_;
};

TEST_F(Wfs, ReadsNodesAndSettings)
{
    ASSERT_EQ(load(kFile), 0);
    const wfs_cfg_sys_t *s = wfs_cfg_sys_get();
    EXPECT_EQ(s->copy_num, 2);
    // The value is read back as unsigned, so 4294967294 compares without sign trouble.
    EXPECT_EQ(uint32_t(s->hb_interval), 4294967294u);
    // Keys missing from kFile take defaults: five switch attempts, an interval of 2000 and one
    // read copy.
    EXPECT_EQ(s->switch_times, 5);
    EXPECT_EQ(s->switch_interval, 2000);
    EXPECT_EQ(s->read_copy_num, 1);
    ASSERT_EQ(s->node_count, 2);
    EXPECT_STREQ(s->hosts[0], "10.0.0.1");
    // The octal "03720" is read as 2000.
    EXPECT_EQ(s->ports[0], 2000);
    EXPECT_EQ(s->ports[1], 2001);

    // Keys with no section still make one node. s keeps pointing at the same global record across
    // the reload.
    ASSERT_EQ(load("WFS_HOST = h1\nWFS_PORT = 2000\n"), 0);
    ASSERT_EQ(s->node_count, 1);
    EXPECT_STREQ(s->hosts[0], "h1");
    EXPECT_EQ(s->ports[0], 2000);
}

TEST_F(Wfs, Mutations)
{
    struct Case {
        const char *what;
        std::string from, to; // from empty: to appended
        int32_t code;
        const char *said;
    } cases[] = {
        {"read copies 20 become 10", "", "WFS_READ_COPY_NUM = 20\n", 0, ""},
        {"port 80", "WFS_PORT = 2001", "WFS_PORT = 80", -803, "Invalid WFS_PORT value!\n"},
        {"port 65535", "WFS_PORT = 2001", "WFS_PORT = 65535", -803, ""},
        {"copy number 0", "WFS_COPY_NUM = 2", "WFS_COPY_NUM = 0", -803,
         "Invalid WFS_COPY_NUM value!\n"},
        {"trace 2", "", "WFS_TRACE = 2\n", -803, "Invalid WFS_TRACE value!\n"},
        {"switch interval 9", "", "WFS_SWITCH_INTERVAL = 9\n", -803,
         "Invalid WFS_SWITCH_INTERVAL value!\n"},
        {"not a number", "WFS_PORT = 2001", "WFS_PORT = 20x1", -803, ""},
        {"beyond 32 bits", "WFS_COPY_NUM = 2", "WFS_COPY_NUM = 4294967298", -803, ""},
        {"host of 65", "WFS_HOST = 10.0.0.2", "WFS_HOST = " + std::string(65, 'h'), -803,
         "Invalid WFS_HOST value!\n"},
        {"host of 64", "WFS_HOST = 10.0.0.2", "WFS_HOST = " + std::string(64, 'h'), 0, ""},
        {"empty value", "WFS_HOST = 10.0.0.2", "WFS_HOST = ''", -803, ""},
        {"value over 128", "", "WFS_HOST = " + std::string(129, 'h') + "\n", -803, ""},
        {"unknown key", "", "NO_SUCH = 1\n", -802, "Invalid para:[NO_SUCH]\n"},
        {"key of another file", "", "MAL_HOST = x\n", -802, ""},
        {"node without an address", "", "[rs3]\n", -803, "Invalid WFS_HOST value!\n"},
        {"node without a port", "", "[rs3]\nWFS_HOST = h3\n", -803, "Invalid WFS_PORT value!\n"},
        {"fourth section", "", "[rs3]\nWFS_HOST = h3\nWFS_PORT = 2002\n[rs4]\n", -803,
         "Too many RS configured, should not be more than 3\n"},
    };
    // As in the multi-instance test, an empty from appends to, and otherwise the first match is
    // replaced. Every case checks said_, and an empty expected message always matches.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kFile;
        if (c.from.empty()) {
            text += c.to;
        } else {
            size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.from.size(), c.to);
        }
        EXPECT_EQ(load(text), c.code);
        EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
        // A refused load zeroes the record, not just the failing field.
        if (c.code < 0) {
            EXPECT_EQ(wfs_cfg_sys_get()->node_count, 0); // zeroed
            EXPECT_EQ(wfs_cfg_sys_get()->copy_num, 0);
        }
    }
    // A read copy number of 20 is accepted but held to 10.
    ASSERT_EQ(load(kFile + "WFS_READ_COPY_NUM = 20\n"), 0);
    EXPECT_EQ(wfs_cfg_sys_get()->read_copy_num, 10);
    EXPECT_EQ(wfs_cfg_sys_init(nullptr, "/nonexistent/wvwfs.ini"), -140);
}

TEST_F(Wfs, DefaultNodeAndItsPackedForm)
{
    ASSERT_EQ(load("# nothing\n"), 0);
    const wfs_cfg_sys_t *s = wfs_cfg_sys_get();
    ASSERT_EQ(s->node_count, 1);
    EXPECT_STREQ(s->hosts[0], "LOCALHOST");
    EXPECT_EQ(s->ports[0], 3333);
    uint8_t buf[WFS_MSG_MAX];
    // The default node "LOCALHOST":3333 packs to 34 bytes, and the whole buffer is compared with
    // the golden bytes.
    ASSERT_EQ(wfs_cfg_sys_pack(buf), 34u);
    const uint8_t golden[34] = {3,   0,   0,    0,    0,   0,   60,  0, 0,    0,   5,   0,
                                0,   0,   0xD0, 0x07, 0,   0,   1,   0, 1,    0,   'L', 'O',
                                'C', 'A', 'L',  'H',  'O', 'S', 'T', 0, 0x05, 0x0D};
    EXPECT_EQ(memcmp(buf, golden, sizeof golden), 0);
    wfs_cfg_sys_deinit();
    // With no node left after deinit, packing writes nothing and returns 0.
    EXPECT_EQ(wfs_cfg_sys_pack(buf), 0u); // no node: nothing
}

TEST_F(Wfs, MessagesCutOrMutatedChangeNothing)
{
    ASSERT_EQ(load(kFile), 0);
    uint8_t msg[WFS_MSG_MAX];
    uint32_t len = wfs_cfg_sys_pack(msg);
    ASSERT_GT(len, 0u);
    wfs_cfg_sys_t before = *wfs_cfg_sys_get();
    // Unpacking the message the record just packed succeeds and leaves the record byte-identical.
    ASSERT_EQ(wfs_cfg_sys_unpack(msg, len), 0);
    EXPECT_EQ(memcmp(wfs_cfg_sys_get(), &before, sizeof before), 0);

    for (uint32_t cut = 0; cut < len; ++cut) {
        // Every cut, down to zero bytes, is refused.
        EXPECT_EQ(wfs_cfg_sys_unpack(msg, cut), -6006) << cut;
    }
    struct Mutation {
        const char *what;
        size_t at;
        uint8_t value;
    } mutations[] = {
        {"four nodes", 18, 4}, {"no node", 18, 0},         {"host not ended", 30, 'x'},
        {"empty host", 22, 0}, {"port 80", 31, 80},        {"trace 2", 2, 2},
        {"no copies", 0, 0},   {"read copies 11", 20, 11}, {"switch interval 0", 14, 0},
    };
    // Each mutation changes one byte of a fresh copy. After each refusal, the record must still
    // equal the one loaded from kFile.
    for (const Mutation &m : mutations) {
        SCOPED_TRACE(m.what);
        std::vector<uint8_t> bad(msg, msg + len);
        bad[m.at] = m.value;
        if (m.at == 31) {
            bad[32] = 0; // the port's high byte: 80 in all
        }
        if (m.at == 14) {
            // As with the port, the second byte is cleared too, so the interval reads 0 and not 0
            // in its low byte alone.
            bad[15] = 0;
        }
        EXPECT_EQ(wfs_cfg_sys_unpack(bad.data(), uint32_t(bad.size())), -6006);
        EXPECT_EQ(memcmp(wfs_cfg_sys_get(), &before, sizeof before), 0);
    }
    std::vector<uint8_t> longer(msg, msg + len);
    longer.push_back(0);
    // One extra trailing byte is refused as well, so the length must match exactly.
    EXPECT_EQ(wfs_cfg_sys_unpack(longer.data(), uint32_t(longer.size())), -6006);
    // A host of 65 bytes cannot come in.
    std::vector<uint8_t> big(msg, msg + 22);
    // The first 22 bytes of the real message are kept and a node count of one is set. A 65-byte
    // host with its terminator and two port bytes follows.
    big[18] = 1;
    big.insert(big.end(), 65, 'h');
    big.push_back(0);
    big.push_back(0xD0);
    big.push_back(0x07);
    EXPECT_EQ(wfs_cfg_sys_unpack(big.data(), uint32_t(big.size())), -6006);
    // Removing one 'h' leaves a 64-byte host, which is accepted and stored whole.
    big.erase(big.begin() + 22);
    EXPECT_EQ(wfs_cfg_sys_unpack(big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(strlen(wfs_cfg_sys_get()->hosts[0]), 64u);
}

} // namespace
} // namespace wfs_cfg_test
