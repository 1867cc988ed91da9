// The mail-system sites: reading wvmal.ini, value rules, validation, the
// writer, additions and removals.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cfg_dll/ini/ini_replace.h"
#include "ini_fixture.h"
#include "wv/mal_cfg.h"

namespace mal_cfg_test
{
namespace
{

// Every report text received since the last SetUp; a file-level vector because the report hook is
// a plain function pointer and has no context argument to carry a collector.
std::vector<std::string> said;

// Installed as ini_reader_report for each test. It ignores the code and copies the text into a
// std::string, so the caller's buffer need not outlive the call.
void record_report(int32_t, const char *text)
{
    said.push_back(text);
}

// Matches a substring against every recorded report. A test can then check a fragment of a message
// no matter where it sits in the text or which report carried it; with no reports it is false.
bool said_line(const std::string &part)
{
    for (const auto &s : said) {
        if (s.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class MalCfg : public IniStore
{
  protected:
    // The order matters: the base store is set up first, then old reports are dropped and the hook
    // swapped. The two mail sizes are set before mal_cfg_sys_init_ex, so each test starts from an
    // initialised mail system built on those store values.
    void SetUp() override
    {
        IniStore::SetUp();
        said.clear();
        // The previous hook is kept so TearDown can restore it; without that, later test files
        // would keep writing into this file's vector.
        saved_report_ = ini_reader_report;
        ini_reader_report = record_report;
        set(WVINI_IDX_MAIL_VPOOL_SIZE, 100);
        set(WVINI_IDX_MAIL_BUF_SIZE, 10);
        mal_cfg_sys_init_ex(nullptr);
    }
    void TearDown() override
    {
        // The failure-injection step is cleared first, so a test that stops inside its failing
        // loop cannot make the next test's writes fail.
        wv::ini::g_replace_fail_step = 0;
        // The mail system is destroyed while record_report is still installed, so any report made
        // during teardown lands in this file's vector rather than the restored hook.
        mal_cfg_sys_destroy();
        ini_reader_report = saved_report_;
        IniStore::TearDown();
    }
    // This is also the file mal_cfg_write_to_file produces when given dir_.path(); the tests read
    // it back through this path after writing to the directory.
    std::string path() const { return dir_.file("wvmal.ini"); }
    // Writes the text verbatim in binary mode, so no newline translation happens, then runs the
    // full reader on it and returns its code. Passing msg changes how an error surfaces: the
    // global-only file below gives -994 with the text sent to the hook, but -9501 with the text
    // copied into msg.
    int32_t load(const std::string &text, int32_t self_check = 0, char *msg = nullptr)
    {
        FILE *f = fopen(path().c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return mal_cfg_sys_init(nullptr, path().c_str(), self_check, msg);
    }
    static std::string site(const std::string &name, const std::string &inst,
                            const std::string &host, int port, const std::string &more = "")
    {
        return "[" + name + "]\nMAL_INST_NAME = " + inst + "\nMAL_HOST = " + host +
               "\nMAL_PORT = " + std::to_string(port) + "\n" + more;
    }

    BuildDir dir_;
    void (*saved_report_)(int32_t, const char *) = nullptr;
};

// With WVINI_IDX_MAL_INI at its default, a file without any site loads. Once it is 1, the same
// file is refused, and the two calls show the two ways the message is returned.
TEST_F(MalCfg, GlobalsOnlyFailsWhenTheMailSystemIsOn)
{
    EXPECT_EQ(load("MAL_CHECK_INTERVAL = 30\n"), 0); // switched off: nothing required
    set(WVINI_IDX_MAL_INI, 1);
    EXPECT_EQ(load("MAL_CHECK_INTERVAL = 30\n"), -994);
    EXPECT_TRUE(said_line("no mal configured in " + path()));
    // Zero-filled so that the string compared afterwards is exactly what the reader wrote.
    char msg[MAL_CFG_MSG_LEN] = {};
    EXPECT_EQ(load("MAL_CHECK_INTERVAL = 30\n", 0, msg), -9501);
    EXPECT_EQ(std::string(msg), "no mal configured in " + path());
}

TEST_F(MalCfg, TwoSitesAndTheValueRules)
{
    set(WVINI_IDX_MAL_INI, 1);
    set(WVINI_IDX_PORT_NUM, 5236);
    // The instance name is matched against site instance names without regard to case. Here "Wv2"
    // in Site2 is stored as "WV2" and becomes the self site, seqno 1.
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "WV2");
    // Number forms are traced through the reader: "[fe80::1]" is stored without its brackets;
    // 0x400 + 1 is written as 1025; "02000" with a leading zero is octal, giving 1024; "0x800" is
    // hex, giving 2048.
    std::string text = "MAL_USE_RDMA = 1\nMAL_COMBIN_BUF_SIZE = 100\nMAL_CHECK_INTERVAL = 2\n" +
                       site("site1", "wv1", "[fe80::1]", 0x400 + 1, "MAL_DW_PORT = 02000\n") +
                       site("Site2", "Wv2", "10.0.0.2", 5237,
                            "MAL_INST_HOST = 10.0.0.2\nMAL_INST_PORT = 5236\nMAL_SEND_THRESHOLD = "
                            "0x800\n");
    // self_check is 1 here. On failure the last report is printed to show why.
    ASSERT_EQ(load(text, 1), 0) << (said.empty() ? "" : said.back());
    ASSERT_EQ(mal_cfg_get_n_site(), 2u);
    mal_cfg *a = mal_cfg_get_by_seqno(0);
    // Site and instance names are stored upper-cased.
    EXPECT_STREQ(a->name, "SITE1");
    EXPECT_STREQ(a->inst_name, "WV1");
    EXPECT_STREQ(a->mal_host, "fe80::1");
    EXPECT_EQ(a->mal_port, 1025);
    EXPECT_EQ(a->dw_port, 1024); // octal
    // The file gives an interval of 2 but the stored value is 3.
    EXPECT_EQ(mal_cfg_get_check_interval(), 3);
    // MAL_USE_RDMA appears before MAL_COMBIN_BUF_SIZE, and the buffer size ends up 0.
    EXPECT_EQ(mal_cfg_get_combin_buf_size(), 0); // RDMA given first
    EXPECT_EQ(mal_cfg_get_send_threshold(), 2048);
    EXPECT_EQ(mal_cfg_get_self_seqno(), 1);
    EXPECT_STREQ(mal_cfg_get_self_inst_name(), "WV2");
    // The lookup ignores case, and an unknown name gives -1.
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("wv2"), 1);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("nobody"), -1);
    // The host lookup ignores case and matches the stored form, without brackets.
    EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("FE80::1", 1025), 0);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("10.0.0.2", 5236), 1);
    // The name lookup ignores case and returns the same site pointer as the seqno accessor.
    EXPECT_EQ(mal_cfg_sys_find_mal(nullptr, "site2"), mal_cfg_get_by_seqno(1));
    uint16_t sites[4];
    uint32_t n = 0;
    // With these arguments one site comes back. The second call, with different arguments, returns
    // -523.
    EXPECT_EQ(mal_cfg_get_site_arr(0, 0, 4, &n, sites), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(mal_cfg_get_site_arr(0, 1, 1, &n, sites), -523);

    // Without RDMA a small combining buffer is raised; RDMA later clears it.
    EXPECT_EQ(load("MAL_COMBIN_BUF_SIZE = 100\n" + site("A", "WV2", "10.0.0.2", 5237)), 0);
    // Without RDMA, a requested 100 is raised to 128.
    EXPECT_EQ(mal_cfg_get_combin_buf_size(), 128);
    EXPECT_EQ(
        load("MAL_COMBIN_BUF_SIZE = 100\nMAL_USE_RDMA = 1\n" + site("A", "WV2", "10.0.0.2", 5237)),
        0);
    // With RDMA given after the size, the size is still cleared to 0, so the order of the two keys
    // does not matter for this result.
    EXPECT_EQ(mal_cfg_get_combin_buf_size(), 0);
}

TEST_F(MalCfg, ValuesRefusedByTheReader)
{
    // A bare system record, zeroed by hand, lets the reader's per-site and per-value steps be
    // driven directly without loading a file; its site count starts at 0.
    auto sys = std::make_unique<mal_cfg_sys_t>();
    memset(sys.get(), 0, sizeof *sys);
    mal_cfg *cur = nullptr;
    // "f" is the file name the reader puts into its messages, as "[f]".
    ASSERT_EQ(mal_cfg_create("S1", &cur, sys.get(), "f"), 0);
    ASSERT_EQ(mal_cfg_add_value(sys.get(), cur, "MAL_INST_NAME", "inst1", "f"), 0);
    // Each case names a key, its text, whether it goes to the open site (cur) or to the global
    // level (nullptr), and the expected code. The port cases show the range starts at 1024
    // (0x400), that 0 is accepted, and that 2^32 + 1024 is refused rather than wrapped. Host text
    // may be 64 bytes, or 64 inside brackets. Site keys at the global level give -104, and unknown
    // keys in a site give -802.
    const struct {
        const char *key;
        std::string value;
        bool in_site;
        int32_t rc;
    } cases[] = {
        {"MAL_PORT", "0", true, 0},
        {"MAL_PORT", "1023", true, -803},
        {"MAL_PORT", "65535", true, -803},
        {"MAL_PORT", "0x400", true, 0},
        {"MAL_PORT", "-1", true, -803},
        {"MAL_PORT", "4294968320", true, -803}, // 1024 in its low 32 bits: not cut
        {"MAL_CHECK_INTERVAL", "1801", false, -803},
        {"MAL_CHECK_INTERVAL", "0", false, 0},
        {"MAL_HOST", std::string(64, 'h'), true, 0},
        {"MAL_HOST", std::string(65, 'h'), true, -803},
        {"MAL_INST_HOST", std::string(65, 'h'), true, -803},
        {"MAL_HOST", "[" + std::string(64, 'h') + "]", true, 0},
        {"MAL_CHECK_IP", std::string(67, 'i'), false, 0},
        {"MAL_CHECK_IP", std::string(68, 'i'), false, -803},
        {"MAL_TEMP_PATH", std::string(129, 'p'), false, -803},
        {"MAL_HOST", "", true, -803},
        {"NO_SUCH_KEY", "1", true, -802},
        {"ARCH_TYPE", "1", true, -802},
        {"MAL_HOST", "h", false, -104},
        {"NO_SUCH_KEY", "1", false, -104},
        {"mal_inst_name", "INST1", true, 0}, // the site's own name again
    };
    // The reports are cleared per case so the message check below sees only that case's text.
    for (const auto &c : cases) {
        said.clear();
        EXPECT_EQ(
            mal_cfg_add_value(sys.get(), c.in_site ? cur : nullptr, c.key, c.value.c_str(), "f"),
            c.rc)
            << c.key << " = " << c.value;
        // Codes -803 and -802 both produce the same report form, naming the key and the source
        // file.
        if (c.rc == -803 || c.rc == -802) {
            EXPECT_TRUE(said_line(std::string("Value of [") + c.key + "] is invalid in [f]!"));
        }
    }
    // The accepted 64-byte host ended at byte 64, and the longer refused hosts did not move that
    // terminator.
    EXPECT_EQ(cur->mal_host[64], '\0');

    // Duplicates in other case.
    mal_cfg *second = nullptr;
    // Duplicate names are detected without regard to case, for site names ("s1" against "S1") and
    // for instance names ("INST1" against "inst1").
    EXPECT_EQ(mal_cfg_create("s1", &second, sys.get(), "f"), -801);
    ASSERT_EQ(mal_cfg_create("S2", &second, sys.get(), "f"), 0);
    EXPECT_EQ(mal_cfg_add_value(sys.get(), second, "MAL_INST_NAME", "INST1", "f"), -801);
    // An empty name and a 129-byte name are both refused with -840.
    EXPECT_EQ(mal_cfg_create("", &second, sys.get(), "f"), -840);
    EXPECT_EQ(mal_cfg_create(std::string(129, 'n').c_str(), &second, sys.get(), "f"), -840);

    // The site array ends at 2,048.
    while (sys->count < MAL_CFG_MAX_SITES) {
        // The remaining slots are filled with distinct names "N<count>"; two sites already exist
        // at this point.
        ASSERT_EQ(
            mal_cfg_create(("N" + std::to_string(sys->count)).c_str(), &second, sys.get(), "f"), 0);
    }
    // Past MAL_CFG_MAX_SITES a create fails with -860 and the count stays put.
    EXPECT_EQ(mal_cfg_create("ONE_MORE", &second, sys.get(), "f"), -860);
    EXPECT_EQ(sys->count, MAL_CFG_MAX_SITES);
}

TEST_F(MalCfg, ValidationMessages)
{
    // Each file parses line by line but fails a check across or within sites: a DW port equal to
    // another site's instance port on the same host; a link magic while an earlier site lacks an
    // instance host; an instance port equal to the mail port; a loopback address; and a missing
    // instance name.
    const struct {
        std::string text;
        const char *line;
        int32_t rc;
    } cases[] = {
        {site("A", "I1", "10.0.0.1", 5000, "MAL_DW_PORT = 6000\n") +
             site("B", "I2", "10.0.0.1", 5001, "MAL_INST_HOST = 10.0.0.1\nMAL_INST_PORT = 6000\n"),
         "have same ip and dw_port:6000 in mal_name 'A' is same to port 6000 in mal_name 'B'",
         -803},
        {site("A", "I1", "10.0.0.1", 5000) +
             site("B", "I2", "10.0.0.2", 5001, "MAL_LINK_MAGIC = 3\n"),
         "A mal_inst_host not configured when mal_link_magic set", -803},
        {site("A", "I1", "10.0.0.1", 5000, "MAL_INST_PORT = 5000\n"), "repeat port value in A",
         -803}, // the port line itself goes to standard error
        {site("A", "I1", "127.0.0.1", 5000), "can't use special ip address: 127.0.0.1", -2158},
        {"[A]\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5000\n", "MAL_INST_NAME not configured in A", -803},
    };
    for (const auto &c : cases) {
        said.clear();
        char msg[MAL_CFG_MSG_LEN] = {};
        EXPECT_EQ(load(c.text, 0, msg), c.rc) << c.text;
        // Some messages come back in msg and others only through the report hook, so either source
        // is accepted.
        EXPECT_TRUE(std::string(msg).find(c.line) != std::string::npos || said_line(c.line))
            << c.line << " / " << msg;
        // The failed check discards every site, not only the offending one.
        EXPECT_EQ(mal_cfg_get_n_site(), 0u); // a failed load leaves no sites
    }

    // A link magic on the second site only sets the magic flag; with every
    // site's instance address (taken from MAL_HOST) the list is valid.
    EXPECT_EQ(load(site("A", "I1", "10.0.0.1", 5000, "MAL_INST_PORT = 5100\n") +
                   site("B", "I2", "10.0.0.2", 5001, "MAL_INST_PORT = 5101\nMAL_LINK_MAGIC = 3\n")),
              0);
    // MAL_LINK_MAGIC = 3 on site B shows up only as magic flag 1.
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 1);
    // Site A had no MAL_INST_HOST, so its instance host was copied from MAL_HOST.
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->inst_host, "10.0.0.1");
}

// Reads the whole file in 4096-byte chunks; a missing file gives an empty string.
std::string read_file(const std::string &p)
{
    std::string s;
    FILE *f = fopen(p.c_str(), "rb");
    if (f == nullptr) {
        return s;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        s.append(buf, n);
    }
    fclose(f);
    return s;
}

TEST_F(MalCfg, WrittenFileReadsBackWithEveryKeyAndSite)
{
    // Every global is set away from its default so the writer must emit each one for the reread to
    // match.
    std::string text = "MAL_CHECK_INTERVAL = 40\nMAL_MSG_ENCRYPT = 1\nMAL_MESSAGE_CHECK = 1\n"
                       "MAL_CHECK_IP = 10.1.1.1\nMAL_RDMA_N_TSK = 7\nMAL_CHECK_TIMEOUT = 9\n"
                       "MAL_LEAK_CHECK = 1\nMAL_UTHR_FLAG = 1\nMAL_SYS_BUF_SIZE = 50\n" +
                       site("A", "I1", "10.0.0.1", 5000) +
                       site("B", "I2", "10.0.0.2", 5001,
                            "MAL_INST_HOST = 10.0.0.9\nMAL_INST_PORT = 5101\nMAL_DW_PORT = 5201\n"
                            "MAL_LINK_MAGIC = 0\nMAL_INST_DW_PORT = 5301\n");
    ASSERT_EQ(load(text), 0);
    // Copies each site by value, so the "before" state stays fixed while the table is reloaded.
    auto snapshot = [] {
        std::vector<mal_cfg> v;
        for (uint32_t i = 0; i < mal_cfg_get_n_site(); ++i) {
            v.push_back(*mal_cfg_get_by_seqno(i));
        }
        return v;
    };
    // The check IP is folded into a hash so it fits the same vector as the numeric globals and is
    // compared with them.
    auto globals = [] {
        char ip[68];
        mal_cfg_get_check_ip(ip);
        return std::vector<int64_t>{mal_cfg_get_check_interval(),
                                    mal_cfg_get_mal_msg_encrypt(),
                                    mal_cfg_get_message_check(),
                                    mal_cfg_rdma_n_tsk(),
                                    mal_cfg_get_check_timeout(),
                                    mal_cfg_get_leak_check(),
                                    mal_cfg_get_uthr_flag(),
                                    mal_cfg_get_sys_buf_size(),
                                    int64_t(std::hash<std::string>()(ip))};
    };
    auto before = snapshot();
    auto g = globals();
    ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
    std::string written = read_file(path());
    // Site A has no instance address: only B's lines are written.
    size_t first = written.find("MAL_INST_HOST");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(written.find("MAL_INST_HOST", first + 1), std::string::npos);
    EXPECT_NE(written.find("\n[B]\n"), std::string::npos);
    // mal_cfg_cmp returns 1 for sites that match.
    ASSERT_EQ(mal_cfg_sys_init(nullptr, path().c_str(), 0, nullptr), 0);
    auto after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(mal_cfg_cmp(&before[i], &after[i]), 1) << i;
    }
    EXPECT_EQ(globals(), g);
    {
        // mal_cfg_sys_info_get fills eighteen outputs; only some are checked, and st and st2 are
        // expected to hold the same value.
        int32_t ci, cf, bs, sbs, vp, cb, st, ct, st2, lc, lt, cb2, me, ur;
        uint8_t cl, mc;
        char tp[259], ip[68];
        mal_cfg_sys_info_get(&ci, &cf, &cl, &bs, &sbs, &vp, &cb, &st, tp, &ct, ip, &st2, &lc, &lt,
                             &cb2, &mc, &me, &ur);
        EXPECT_EQ(ci, 40);
        EXPECT_EQ(sbs, 50);
        EXPECT_EQ(ct, 9);
        EXPECT_STREQ(ip, "10.1.1.1");
        EXPECT_EQ(st, st2);
        EXPECT_EQ(mc, 1);
        EXPECT_EQ(me, 1);
        EXPECT_EQ(lc, 1);
    }

    // Added, then the first site removed: the rest move up and keep all.
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    EXPECT_EQ(mal_cfg_try_config(1), -861);
    char msg[MAL_CFG_MSG_LEN] = {};
    // The name " C " is stored trimmed and upper-cased as "C", and "i3" as "I3".
    ASSERT_EQ(mal_cfg_sys_add(nullptr, " C ", "i3", "10.0.0.3", 5002, "", 0, dir_.path().c_str(), 0,
                              0, 0, msg),
              0)
        << msg;
    // Only the value that entered config status leaves it; 2 gives -9564.
    EXPECT_EQ(mal_cfg_reset_config(2), -9564);
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
    // The name and instance must both belong to one site: a known name with another site's
    // instance gives -868, and an unknown name gives -867. Matching ignores case.
    EXPECT_EQ(mal_cfg_sys_del("A", "I2", dir_.path().c_str()), -868);
    EXPECT_EQ(mal_cfg_sys_del("Z", "I1", dir_.path().c_str()), -867);
    ASSERT_EQ(mal_cfg_sys_del("a", "i1", dir_.path().c_str()), 0);
    auto kept = snapshot();
    ASSERT_EQ(kept.size(), 2u);
    // Removing seqno 0 moves B to seqno 0 and C behind it.
    EXPECT_STREQ(kept[0].name, "B");
    EXPECT_EQ(kept[0].seqno, 0);
    EXPECT_STREQ(kept[1].name, "C");
    EXPECT_STREQ(kept[1].inst_name, "I3");
    // Rereading the file gives B and C. So the add and the delete, both given the directory,
    // rewrote wvmal.ini in turn.
    ASSERT_EQ(mal_cfg_sys_init(nullptr, path().c_str(), 0, nullptr), 0);
    auto reread = snapshot();
    ASSERT_EQ(reread.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(mal_cfg_cmp(&kept[i], &reread[i]), 1) << i;
    }
    EXPECT_EQ(globals(), g);
}

TEST_F(MalCfg, TextsTheReaderWouldChangeAreWrittenQuoted)
{
    struct Case {
        const char *line; // as given in the file
        const char *host; // as stored
        const char *written;
    } cases[] = {
        {"''''", "'", "'''',"},        // a lone quote
        {"'a#1'", "a#1", "'a#1',"},    // a comment sign
        {"'h;2 '", "h;2 ", "'h;2 ',"}, // and a blank at the end
        {"' x'", " x", "' x',"},       // a blank at the start
        {"'''q'", "'q", "'''q',"},     // a leading quote
        {"p'q", "p'q", "p'q,"},        // a quote inside needs nothing
        {"10.0.0.1", "10.0.0.1", "10.0.0.1,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The same text is used for the check IP, the instance name and the host, so one case
        // shows the quoting for all three.
        ASSERT_EQ(load("MAL_CHECK_IP = " + std::string(c.line) +
                       "\n[A]\nMAL_INST_NAME = " + c.line + "\nMAL_HOST = " + c.line + "\n"),
                  0);
        const mal_cfg before = *mal_cfg_get_by_seqno(0);
        EXPECT_STREQ(before.mal_host, c.host);
        ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
        std::string written = read_file(path());
        // Newlines become commas so the end of each written value can be matched, for example
        // "'''',".
        for (auto &ch : written) {
            ch = ch == '\n' ? ',' : ch;
        }
        // The writer pads the key to a fixed width before the "=".
        EXPECT_NE(written.find(std::string("MAL_HOST         = ") + c.written), std::string::npos)
            << written;
        ASSERT_EQ(mal_cfg_sys_init(nullptr, path().c_str(), 0, nullptr), 0) << written;
        ASSERT_EQ(mal_cfg_get_n_site(), 1u);
        const mal_cfg *after = mal_cfg_get_by_seqno(0);
        EXPECT_STREQ(after->mal_host, before.mal_host);
        EXPECT_STREQ(after->inst_name, before.inst_name);
        EXPECT_STREQ(after->inst_host, before.inst_host);
        char ip[68];
        mal_cfg_get_check_ip(ip);
        // The check IP follows the same quoting rules as the host.
        EXPECT_STREQ(ip, c.host);
    }
}

// Files the reader accepts whose sites the writer must give back field for
// field: the lines the writer leaves out or the forms the reader changes.
TEST_F(MalCfg, AcceptedSitesReadBackFieldForField)
{
    const char *cases[] = {
        // An instance port without an instance address (and no mail host to
        // lend one): the port alone must be written.
        "[A]\nMAL_INST_NAME = i1\nMAL_HO0.0.1\nMAL_INST_PORT = 5100\n]\nMAL_PORT = 0x1389\n"
        "MAL_PORT = 5001\n",
        "[A]\nMAL_INST_NAME = I1\nMAL_INST_PORT = 5100\n",
        // Addresses whose stored form still has brackets round it: the
        // reader takes one pair off each time.
        "[A]\nMAL_INST_NAME = I1\nMAL_HOST = [[::1]]\nMAL_PORT = 5001\n",
        "[A]\nMAL_INST_NAME = I1\nMAL_HOST = h\nMAL_INST_HOST = [[h]]\nMAL_INST_PORT = 5100\n",
        "MAL_CHECK_IP = [[::2]]\n[A]\nMAL_INST_NAME = I1\n",
    };
    // For each accepted file: load, copy the site and check IP, write, reload, then compare field
    // by field as well as through mal_cfg_cmp.
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(load(text), 0);
        ASSERT_EQ(mal_cfg_get_n_site(), 1u);
        const mal_cfg before = *mal_cfg_get_by_seqno(0);
        char ip_before[68];
        mal_cfg_get_check_ip(ip_before);
        ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
        const std::string written = read_file(path());
        ASSERT_EQ(mal_cfg_sys_init(nullptr, path().c_str(), 0, nullptr), 0) << written;
        ASSERT_EQ(mal_cfg_get_n_site(), 1u);
        const mal_cfg *after = mal_cfg_get_by_seqno(0);
        EXPECT_EQ(mal_cfg_cmp(&before, after), 1) << written;
        EXPECT_STREQ(after->name, before.name);
        EXPECT_STREQ(after->mal_host, before.mal_host);
        EXPECT_STREQ(after->inst_name, before.inst_name);
        EXPECT_STREQ(after->inst_host, before.inst_host);
        EXPECT_EQ(after->inst_port, before.inst_port) << written;
        char ip[68];
        mal_cfg_get_check_ip(ip);
        EXPECT_STREQ(ip, ip_before) << written;
    }
}

TEST_F(MalCfg, OneSiteTextIsAppendedWhenItFits)
{
    ASSERT_EQ(
        load(site("A", "I1", "10.0.0.1", 5000) +
             site("B", "I2", "10.0.0.2", 5001, "MAL_INST_HOST = 10.0.0.9\nMAL_INST_PORT = 5101\n")),
        0);
    ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
    const std::string written = read_file(path());
    // B is the last site, so this is B's text from its section header to the end of the file.
    const std::string b = written.substr(written.find("\n[B]\n"));
    char buf[1024] = "head";
    // The site's text is appended after the existing terminated "head", and the result is the new
    // total length, here 4 plus B's text.
    ASSERT_EQ(mal_cfg_to_buf(buf, sizeof buf, mal_cfg_get_by_seqno(1)), int32_t(4 + b.size()));
    EXPECT_EQ(std::string(buf), "head" + b); // the same lines as in the file
    // One byte short of the terminator: nothing appended.
    std::vector<char> small(4 + b.size());
    memcpy(small.data(), "head", 5);
    EXPECT_EQ(mal_cfg_to_buf(small.data(), uint32_t(small.size()), mal_cfg_get_by_seqno(1)), -6108);
    EXPECT_STREQ(small.data(), "head");
    // A text that already fills its buffer, unterminated within it.
    char full[4] = {'a', 'b', 'c', 'd'};
    // A buffer with no terminator inside its size, and a null buffer, are both refused with -6108.
    EXPECT_EQ(mal_cfg_to_buf(full, sizeof full, mal_cfg_get_by_seqno(0)), -6108);
    EXPECT_EQ(mal_cfg_to_buf(nullptr, 10, mal_cfg_get_by_seqno(0)), -6108);
}

TEST_F(MalCfg, ALoadKeepsTheLockThatOthersHold)
{
    ASSERT_EQ(load(site("A", "I1", "10.0.0.1", 5000)), 0);
    // A shared counter records the order of the two events. started only shows that the loader
    // thread is running.
    std::atomic<int> order{0}, started{0};
    int reloaded_at = -1;
    // The main thread holds the lock before the loader starts, so the loader's pre_init has to
    // wait for it.
    mal_cfg_sys_enter();
    std::thread loader([&] {
        started = 1;
        mal_cfg_sys_pre_init(); // waits for the holder, never remakes the lock
        reloaded_at = order++;
    });
    // The loader may not have reached pre_init yet, but it cannot return from it before the exit
    // below, so reloaded_at still lands after released_at.
    while (started.load() == 0) {
        std::this_thread::yield();
    }
    const int released_at = order++;
    mal_cfg_sys_exit(); // the lock the holder took, not a new one
    loader.join();
    EXPECT_GT(reloaded_at, released_at);
    // pre_init left the system without sites.
    EXPECT_EQ(mal_cfg_get_n_site(), 0u);
    mal_cfg_sys_enter(); // still a working lock
    mal_cfg_sys_exit();
}

TEST_F(MalCfg, FailedWriteLeavesTheOldFile)
{
    ASSERT_EQ(load(site("A", "I1", "10.0.0.1", 5000)), 0);
    std::string old = read_file(path());
    ASSERT_EQ(mal_cfg_sys_add_ex("B", "I2", "10.0.0.2", 5001), 0);
    // Steps 2, 3 and 4 of the file replacement are each made to fail. Every failure must keep the
    // old bytes and leave no extra file in the directory.
    for (int step : {2, 3, 4}) {
        wv::ini::g_replace_fail_step = step;
        EXPECT_LT(mal_cfg_write_to_file(dir_.path().c_str()), 0) << step;
        EXPECT_EQ(read_file(path()), old) << step;
        DIR *d = opendir(dir_.path().c_str());
        int files = 0;
        while (dirent *e = readdir(d)) {
            // Names that start with '.' are skipped, which drops "." and "..".
            files += e->d_name[0] != '.';
        }
        closedir(d);
        EXPECT_EQ(files, 1) << "a temporary file was left at step " << step;
    }
    wv::ini::g_replace_fail_step = 0;
    // With injection off, the in-memory site B reaches the file.
    EXPECT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
    EXPECT_NE(read_file(path()), old);
}

TEST_F(MalCfg, AdditionsAreChecked)
{
    ASSERT_EQ(load(site("A", "I1", "10.0.0.1", 5000)), 0);
    char msg[MAL_CFG_MSG_LEN] = {};
    const char *d = dir_.path().c_str();
    // Before try_config the add is refused with -862 and explains why in msg.
    EXPECT_EQ(mal_cfg_sys_add(nullptr, "B", "I2", "10.0.0.2", 5001, "", 0, d, 0, 0, 0, msg), -862);
    EXPECT_STREQ(msg, "Mal not in config status");
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    // Each case breaks one argument of mal_cfg_sys_add. The message names the argument, and the
    // site count stays at 1 after every refusal. A '[' in the name and a second use of I1 are also
    // refused.
    const struct {
        const char *name, *inst, *host;
        uint32_t port, dw;
        const char *ihost;
        uint32_t iport, magic;
        int32_t rc;
        const char *msg;
    } cases[] = {
        {"", "I2", "h", 5001, 0, "", 0, 0, -803, "MAL_NAME IS INVALID"},
        {"B", "", "h", 5001, 0, "", 0, 0, -803, "INST_NAME IS INVALID"},
        {"B", "I2", "", 5001, 0, "", 0, 0, -803, "MAL_HOST IS INVALID"},
        {"B", "I2", "h", 1023, 0, "", 0, 0, -803, "MAL_PORT:1023 IS INVALID"},
        {"B", "I2", "h", 5001, 80, "", 0, 0, -803, "DW_PORT:80 IS INVALID"},
        {"B", "I2", "h", 5001, 0, "h2", 0, 0, -803, "INST_HOST OR INST_PORT IS INVALID"},
        {"B", "I2", "h", 5001, 0, "", 0, 65535, -803, "LINK_MAGIC IS INVALID"},
        {"B[", "I2", "h", 5001, 0, "", 0, 0, -803, "MAL_NAME IS INVALID"},
        {"B", "I1", "10.0.0.2", 5001, 0, "", 0, 0, -803, "has same mal_inst_name I1"},
    };
    for (const auto &c : cases) {
        // msg is cleared so each case's text is checked on its own.
        msg[0] = '\0';
        EXPECT_EQ(mal_cfg_sys_add(nullptr, c.name, c.inst, c.host, c.port, c.ihost, c.iport, d,
                                  c.dw, c.magic, 0, msg),
                  c.rc)
            << c.msg;
        EXPECT_NE(std::string(msg).find(c.msg), std::string::npos) << msg;
        EXPECT_EQ(mal_cfg_get_n_site(), 1u);
    }
    // This server's own site while the mail system is on.
    set(WVINI_IDX_MAL_INI, 1);
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "ME");
    // With the mail system on and instance name ME, a site whose instance is "me" is refused
    // because it matches this server's own name, ignoring case.
    EXPECT_EQ(mal_cfg_sys_add(nullptr, "M", "me", "10.0.0.5", 5001, "", 0, d, 0, 0, 0, msg), -803);
    EXPECT_STREQ(msg, "SELF INST_NAME:me HAS BEEN CONFIGURED");
    EXPECT_EQ(mal_cfg_get_n_site(), 1u);
    // Leaves config status so the unchecked additions below run outside it.
    EXPECT_EQ(mal_cfg_reset_config(1), 0);

    // Without checks: the duplicates are refused by kind.
    EXPECT_EQ(mal_cfg_sys_add_ex("a", "X", "h", 1), -863);
    EXPECT_EQ(mal_cfg_sys_add_ex("N", "I1", "h", 1), -864);
    EXPECT_EQ(mal_cfg_sys_add_ex("N", "X", "10.0.0.1", 5000), -865);
    EXPECT_EQ(mal_cfg_sys_add_ex("N", "X", std::string(65, 'h').c_str(), 1), -803);
}

TEST_F(MalCfg, DefaultsOutsideTheKeyRangeAreNotWritten)
{
    // A fresh store's MAIL_VPOOL_SIZE is 0, below MAL_VPOOL_SIZE's minimum of
    // 1: written as a line, the file would no longer read.
    set(WVINI_IDX_MAIL_VPOOL_SIZE, 0);
    // Defaults are taken from the store, including the vpool size of 0 set just above.
    mal_cfg_sys_set_def_ini(nullptr);
    ASSERT_EQ(mal_cfg_sys_add_ex("A", "I1", "10.0.0.1", 5000), 0);
    ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
    // The out-of-range default is left out of the file, so the reread succeeds and keeps 0.
    EXPECT_EQ(read_file(path()).find("MAL_VPOOL_SIZE"), std::string::npos);
    ASSERT_EQ(mal_cfg_sys_init(nullptr, path().c_str(), 0, nullptr), 0);
    EXPECT_EQ(mal_cfg_get_n_site(), 1u);
    EXPECT_EQ(mal_cfg_get_vpool_size(), 0);
}

} // namespace
} // namespace mal_cfg_test
