// Parameter messages between cluster nodes: build and read back between two
// snapshots of the records, lengths computed against bytes written,
// malformed frames refused with nothing changed, and the halts of a member
// whose values the message does not accept.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <bit>
#include <string>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini_load.h"
#include "wv/ini_sync.h"
#include "wv/os_mem.h"

namespace msg_test
{
namespace
{

class IniMsg : public IniStore
{
  protected:
    // All three info records are reset to defaults and the instance name is set to WV01, so sender
    // and receiver start from equal bytes.
    void SetUp() override
    {
        IniStore::SetUp();
        saved_ = ini_ext;
        ini_set_default_value_low(&global_ini_info, 0);
        ini_set_default_value_low(&temp_ini_info, 0);
        ini_set_default_value_low(&default_ini_info, 0);
        snprintf(global_ini_info.p.instance_name, 17, "WV01");
    }
    void TearDown() override
    {
        // Restores the extension table and clears the hook table, so wsc_necessary callbacks set
        // here do not reach later tests.
        ini_ext = saved_;
        global_cfg_hook = {};
        IniStore::TearDown();
    }
    // The buffer is sized by encode_len, and encode must return exactly that many bytes, so the
    // computed length matches the bytes written.
    std::vector<uint8_t> wpc_message()
    {
        std::vector<uint8_t> buf(ini_wpc_encode_len(nullptr));
        EXPECT_EQ(ini_wpc_encode(nullptr, buf.data()), buf.size());
        return buf;
    }
    static std::vector<uint8_t> snapshot()
    {
        // These are the raw bytes of the live record; two snapshots compared for equality show a
        // decode changed nothing.
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&global_ini_info);
        return std::vector<uint8_t>(p, p + sizeof global_ini_info);
    }
    // A consistency message of one entry built by hand.
    static std::vector<uint8_t> one_entry(uint32_t index, uint8_t type, const void *value, size_t n)
    {
        // Layout: a u16 entry count of 1, then a u16 entry length that counts its own two bytes
        // plus the index encoding and the value, then the encoding and the value. For BUFFER with
        // type 0 and a 4-byte value, the length is 2 + 12 + 4 = 18.
        std::vector<uint8_t> enc(ini_index_encode_len(index, type));
        ini_index_encode(enc.data(), index, type);
        std::vector<uint8_t> m(4);
        wv::store_le<uint16_t>(&m[0], 1);
        wv::store_le<uint16_t>(&m[2], uint16_t(2 + enc.size() + n));
        m.insert(m.end(), enc.begin(), enc.end());
        const uint8_t *v = static_cast<const uint8_t *>(value);
        m.insert(m.end(), v, v + n);
        return m;
    }
    void log_to_dir()
    {
        // elog is sent to files under dir/log. The call runs inside the EXPECT_EXIT child, so the
        // parent can read the files afterwards.
        mkdir(dir_.file("log").c_str(), 0755);
        strcpy(global_elog_var.program, "prog");
        strcpy(global_elog_var.inst_name, "INST");
        strcpy(global_elog_var.log_path, dir_.path().c_str());
        global_elog_var.single_file = 0;
        global_elog_var.enable = 1;
    }
    std::string logged()
    {
        // Concatenates every non-dot file in the log directory; a missing directory gives an empty
        // string.
        std::string all;
        std::string d = dir_.file("log");
        DIR *dir = opendir(d.c_str());
        if (dir == nullptr) {
            return all;
        }
        while (dirent *e = readdir(dir)) {
            if (e->d_name[0] != '.') {
                all += wvtest::read_file(d + "/" + e->d_name);
            }
        }
        closedir(dir);
        return all;
    }
    BuildDir dir_;
    ini_ext_table saved_{};
};

TEST_F(IniMsg, IndexEncoding)
{
    uint8_t buf[64];
    // The index encoding is a u32 index, the name, its NUL and a type byte. For BUFFER that is 4 +
    // 6 + 1 + 1 = 12, which is strlen + 6.
    uint32_t n = ini_index_encode(buf, WVINI_IDX_BUFFER, 0);
    EXPECT_EQ(n, ini_index_encode_len(WVINI_IDX_BUFFER, 0));
    EXPECT_EQ(n, strlen("BUFFER") + 6);
    int32_t index = 0;
    uint8_t type = 9;
    EXPECT_EQ(ini_index_decode_ex(buf, n, &index, &type, "t"), int32_t(n));
    EXPECT_EQ(index, int32_t(WVINI_IDX_BUFFER));
    EXPECT_EQ(type, 0);
    // Another version numbers the row differently: found by its name.
    wv::store_le<uint32_t>(buf, WVINI_IDX_BUFFER + 1);
    EXPECT_EQ(ini_index_decode_ex(buf, n, &index, &type, "t"), int32_t(n));
    EXPECT_EQ(index, int32_t(WVINI_IDX_BUFFER));
    // A double type byte sent for an integer parameter, and an undefined type 7, both come out as
    // 0xFF while all bytes are still consumed.
    struct Case {
        const char *what;
        uint8_t type;
        uint8_t want;
    } cases[] = {{"double sent for an integer", 1, 0xFF}, {"a type of no kind", 7, 0xFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buf[n - 1] = c.type;
        EXPECT_EQ(ini_index_decode_ex(buf, n, &index, &type, "t"), int32_t(n));
        EXPECT_EQ(type, c.want);
    }
    // A name this side does not know: skipped, its type byte not read.
    uint8_t unknown[] = {1, 0, 0, 0, 'N', 'O', 'P', 'E', 0, 0};
    // 4 index bytes plus "NOPE" and its NUL make 9. The trailing type byte is left for the caller.
    EXPECT_EQ(ini_index_decode_ex(unknown, sizeof unknown, &index, &type, "t"), 4 + 5);
    EXPECT_EQ(index, -1);
    // Without a type output the type byte is not consumed.
    n = ini_index_encode(buf, WVINI_IDX_BUFFER, 0xFF);
    EXPECT_EQ(n, strlen("BUFFER") + 5);
    EXPECT_EQ(ini_index_decode_ex(buf, n, &index, nullptr, "t"), int32_t(n));
    // Bytes that end early, or a name without its end.
    n = ini_index_encode(buf, WVINI_IDX_BUFFER, 0);
    // Every prefix shorter than the full encoding, including an empty one, gives -6006.
    for (uint32_t cut = 0; cut < n; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ini_index_decode_ex(buf, cut, &index, &type, "t"), -6006);
    }
}

TEST_F(IniMsg, ConsistencyMessageCarriesTheValuesAcross)
{
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_LENGTH_IN_CHAR, 1);
    global_ini_info.p.undo_retention = 123.5;
    std::vector<uint8_t> sent = wpc_message();
    const std::vector<uint8_t> sender = snapshot();
    // The message begins with a u16 entry count of 58.
    EXPECT_EQ(wv::load_le16(sent.data()), 58);

    // The receiving member starts from other values.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_LENGTH_IN_CHAR, 0);
    global_ini_info.p.undo_retention = 1;
    // One byte short of the message fails with -6006.
    EXPECT_EQ(ini_wpc_decode_and_check(nullptr, sent.data(), uint32_t(sent.size() - 1)), -6006);
    // On success the decode returns the number of bytes consumed, which is the whole message.
    ASSERT_EQ(ini_wpc_decode(nullptr, sent.data(), uint32_t(sent.size())), int32_t(sent.size()));
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_LENGTH_IN_CHAR), 1u);
    EXPECT_EQ(global_ini_info.p.undo_retention, 123.5);
    // DDL_AUTO_COMMIT reads 1 after the decode, although no entry in this test sets it.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_DDL_AUTO_COMMIT), 1u); // adjusted after
    // For each of the 57 checked parameters, the sender's bytes at the row's offset must now
    // match. The width is 8 for type 1, 4 for type 0 and the text capacity otherwise.
    for (uint32_t k = 0; k < 57; ++k) {
        uint32_t i = uint32_t(mpp_wvini_check_arr[k].index);
        size_t off = wvini_alter_array_1[i].offset;
        size_t w = ini_para_type[i] == 1 ? 8 : ini_para_type[i] == 0 ? 4 : ini_text_cap[i];
        EXPECT_EQ(memcmp(&sender[off], reinterpret_cast<uint8_t *>(&global_ini_info) + off, w), 0)
            << wvini_alter_array_1[i].name;
    }
    // Now equal: the check passes.
    EXPECT_EQ(ini_wpc_decode_and_check(nullptr, sent.data(), uint32_t(sent.size())),
              int32_t(sent.size()));
    // A message whose count is 0 is accepted and consumes only its two count bytes.
    uint8_t empty[2] = {0, 0};
    EXPECT_EQ(ini_wpc_decode_and_check(nullptr, empty, 2), 2);

    // The check message carries a u16 count of 57, followed by the first checked index as a u16.
    std::vector<uint8_t> check(ini_get_mpp_check_build_msg_len(nullptr));
    EXPECT_EQ(ini_get_mpp_check_build_msg(nullptr, check.data()), check.size());
    EXPECT_EQ(wv::load_le16(check.data()), 57);
    EXPECT_EQ(wv::load_le16(check.data() + 2), uint16_t(mpp_wvini_check_arr[0].index));
}

TEST_F(IniMsg, MalformedFramesChangeNothing)
{
    std::vector<uint8_t> sent = wpc_message();
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_LENGTH_IN_CHAR, 1);
    const std::vector<uint8_t> before = snapshot();
    // Every truncation fails, and the snapshot below shows nothing was applied, so the whole frame
    // is checked before any value is set.
    for (size_t cut = 0; cut < sent.size(); ++cut) {
        EXPECT_EQ(ini_wpc_decode(nullptr, sent.data(), uint32_t(cut)), -6006) << cut;
    }
    EXPECT_EQ(snapshot(), before);
    // An entry that claims more than the message holds, or less than its own
    // index encoding.
    std::vector<uint8_t> inflated = sent;
    // The first entry's length is overwritten with 0xFFFF, beyond the message, and then with 5,
    // below its own index encoding.
    wv::store_le<uint16_t>(&inflated[2], 0xFFFF);
    EXPECT_EQ(ini_wpc_decode(nullptr, inflated.data(), uint32_t(inflated.size())), -6006);
    std::vector<uint8_t> shrunk = sent;
    wv::store_le<uint16_t>(&shrunk[2], 5);
    EXPECT_EQ(ini_wpc_decode(nullptr, shrunk.data(), uint32_t(shrunk.size())), -6006);
    // A text without its end inside its entry.
    const char *t = "abc";
    // The three text bytes are sent without a NUL inside the entry.
    std::vector<uint8_t> text = one_entry(WVINI_IDX_ELOG_ERR_ARR, 2, t, 3);
    EXPECT_EQ(ini_wpc_decode(nullptr, text.data(), uint32_t(text.size())), -6006);
    // A text longer than its slot.
    std::string big(200, '1');
    // 200 digits plus a NUL do not fit the text slot.
    std::vector<uint8_t> over = one_entry(WVINI_IDX_ELOG_ERR_ARR, 2, big.c_str(), big.size() + 1);
    EXPECT_EQ(ini_wpc_decode(nullptr, over.data(), uint32_t(over.size())), -6006);
    EXPECT_EQ(ini_wpc_decode(nullptr, nullptr, 10), -6006);
    EXPECT_EQ(snapshot(), before);

    // A name unknown here is skipped; the rest still applies.
    std::vector<uint8_t> m = {2,   0,   16,  0, 1, 0, 0, 0, 'N',
                              'O', 'P', 'E', 0, 0, 9, 9, 9, 9}; // count, then the unknown entry
    uint32_t zero = 0;
    std::vector<uint8_t> known = one_entry(WVINI_IDX_LENGTH_IN_CHAR, 0, &zero, 4);
    // The second entry is appended without its own count prefix.
    m.insert(m.end(), known.begin() + 2, known.end());
    EXPECT_EQ(ini_wpc_decode(nullptr, m.data(), uint32_t(m.size())), int32_t(m.size()));
    // The known entry still applied, changing the value from 1 to 0.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_LENGTH_IN_CHAR), 0u);
}

TEST_F(IniMsg, MemberHaltsOnValuesItCannotTake)
{
    uint32_t big = 7; // above LENGTH_IN_CHAR's maximum of 1
    std::vector<uint8_t> range = one_entry(WVINI_IDX_LENGTH_IN_CHAR, 0, &big, 4);
    double d = 1.5;
    std::vector<uint8_t> wrong_type = one_entry(WVINI_IDX_LENGTH_IN_CHAR, 1, &d, 8);
    uint32_t one = 1;
    std::vector<uint8_t> differs = one_entry(WVINI_IDX_LENGTH_IN_CHAR, 0, &one, 4);
    const char *text = "xyz";
    std::vector<uint8_t> text_differs = one_entry(WVINI_IDX_ELOG_ERR_ARR, 2, text, 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> *msg;
        bool check;
        const char *logged;
    } cases[] = {
        {"out of range", &range, false, "ini_single_decode set fail!"},
        {"type mismatch", &wrong_type, false, "ini_single_decode set fail!"},
        {"type mismatch, checking", &wrong_type, true, "enet_check_mp_ini check fail!"},
        {"integer differs", &differs, true, "ini_single_decode_and_check check fail!"},
        {"text differs", &text_differs, true,
         "CHECK INI[ELOG_ERR_ARR] is mismatch with mp! "
         "mp_val:xyz, self_val:."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a child process that must exit with 255. Its log files are read
        // afterwards from the parent.
        EXPECT_EXIT(
            {
                log_to_dir();
                if (c.check) {
                    ini_wpc_decode_and_check(nullptr, c.msg->data(), uint32_t(c.msg->size()));
                } else {
                    ini_wpc_decode(nullptr, c.msg->data(), uint32_t(c.msg->size()));
                }
            },
            ::testing::ExitedWithCode(255), "");
        std::string log = logged();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // The failing decodes ran only in children, so the parent's value is untouched.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_LENGTH_IN_CHAR), 0u);

    // WPC_2PC: the low three bits of a member's own value are what the MP
    // sends.
    uint32_t sent = 1;
    std::vector<uint8_t> two_pc = one_entry(WVINI_IDX_WPC_2PC, 0, &sent, 4);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WPC_2PC, 9);
    EXPECT_EQ(ini_wpc_decode_and_check(nullptr, two_pc.data(), uint32_t(two_pc.size())),
              int32_t(two_pc.size()));
    sent = 9;
    two_pc = one_entry(WVINI_IDX_WPC_2PC, 0, &sent, 4);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WPC_2PC, 1);
    EXPECT_EXIT(ini_wpc_decode_and_check(nullptr, two_pc.data(), uint32_t(two_pc.size())),
                ::testing::ExitedWithCode(255), "");
}

// ---- Change message ------------------------------------------------------------------

// Walks a change message with names: each entry's value length as sent.
std::vector<std::pair<std::string, std::vector<uint8_t>>> entries_of(const uint8_t *p, uint32_t n)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    wv::ByteReader r(p, n);
    // Each entry is a u16 name length, the name, a u32 value length and the value. If the reader
    // runs past the end, the test records a failure and stops walking.
    while (!r.at_end()) {
        uint16_t nl = r.u16le();
        const uint8_t *name = r.bytes(nl);
        uint32_t vl = r.u32le();
        const uint8_t *v = r.bytes(vl);
        if (r.failed()) {
            ADD_FAILURE() << "entry past the end";
            break;
        }
        out.emplace_back(std::string(reinterpret_cast<const char *>(name), nl),
                         std::vector<uint8_t>(v, v + vl));
    }
    return out;
}

int32_t *wsc_list(uint32_t *count)
{
    // Five indexes: one past WVINI_ROW_COUNT, one that the build leaves out, and three that
    // travel.
    static int32_t list[] = {int32_t(WVINI_IDX_SVR_LOG_NAME), int32_t(WVINI_IDX_BUFFER),
                             int32_t(WVINI_IDX_PAGE_ENC_SLICE_SIZE), int32_t(WVINI_ROW_COUNT + 5),
                             int32_t(WVINI_IDX_CKPT_FLUSH_RATE)};
    *count = 5;
    return list;
}

TEST_F(IniMsg, ChangeMessage)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    int32_t code = 0;
    // The archive and mail configuration that carry it are off in the file.
    ASSERT_EQ(ini_sync_msg_build(nullptr, 1, 1, &buf, &len, &code), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(code, 100);
    ini_set_ini_info_value(&temp_ini_info, WVINI_IDX_ARCH_INI, 1);
    ini_set_ini_info_value(&temp_ini_info, WVINI_IDX_MAL_INI, 1);
    // A single node without a WPC role sends nothing.
    ASSERT_EQ(ini_sync_msg_build(nullptr, 0, 1, &buf, &len, &code), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(code, 100);

    // A WSC_NODE of 2 together with the hook list makes the build send the listed indexes.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_NODE, 2);
    global_cfg_hook.wsc_necessary = wsc_list;
    snprintf(global_ini_info.p.svr_log_name, 20, "0123456789");
    temp_ini_info.p.svr_log_name[0] = '\0';
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_BUFFER, 1000);
    // The file value of 0 is below BUFFER's minimum, so the second u32 carries the global 1000 in
    // its place.
    ini_set_ini_info_value(&temp_ini_info, WVINI_IDX_BUFFER, 0); // below its minimum
    ASSERT_EQ(ini_sync_msg_build(nullptr, 0, 1, &buf, &len, &code), 0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, ini_sync_calc_necessary_wsc(nullptr, 1));
    auto e = entries_of(buf, len);
    ASSERT_EQ(e.size(), 3u); // read-only and unknown indexes left out
    EXPECT_EQ(e[0].first, "SVR_LOG_NAME");
    // The 10 characters of the global name follow 8 further bytes; the file's copy is empty.
    EXPECT_EQ(e[0].second.size(), 8u + 10);
    EXPECT_EQ(e[1].first, "BUFFER");
    ASSERT_EQ(e[1].second.size(), 8u);
    EXPECT_EQ(wv::load_le32(&e[1].second[0]), 1000u);
    EXPECT_EQ(wv::load_le32(&e[1].second[4]), 1000u); // the file's 0 replaced
    EXPECT_EQ(e[2].first, "CKPT_FLUSH_RATE");
    EXPECT_EQ(e[2].second.size(), 16u);
    os_free(buf);

    // Without names: a u32 index instead.
    ASSERT_EQ(ini_sync_msg_build(nullptr, 0, 0, &buf, &len, &code), 0);
    EXPECT_EQ(len, ini_sync_calc_necessary_wsc(nullptr, 0));
    EXPECT_EQ(wv::load_le32(buf), uint32_t(WVINI_IDX_SVR_LOG_NAME));
    os_free(buf);

    // All parameters: lengths agree, and none of the excluded ones is there.
    ASSERT_EQ(ini_sync_msg_build(nullptr, 1, 1, &buf, &len, &code), 0);
    EXPECT_EQ(len, ini_sync_msg_len_calc_for_all(nullptr, 1));
    for (const auto &[name, value] : entries_of(buf, len)) {
        EXPECT_NE(name, "MAL_INI");
        EXPECT_NE(name, "ARCH_INI");
        uint32_t i = ini_get_wvini_array_index(name.c_str());
        ASSERT_LT(i, WVINI_ROW_COUNT) << name;
        EXPECT_EQ(ini_need_sync_for_all(nullptr, i), 1);
        EXPECT_EQ(value.size(), ini_calc_msg_len_by_index(nullptr, i)) << name;
    }
    os_free(buf);
    // The computed watcher length is 12 even though the build below sends nothing.
    EXPECT_EQ(ini_sync_calc_necessary_dw(nullptr), 12u);
    // The watcher variant carries no parameter in any role: nothing to send.
    for (uint32_t wsc : {1u, 2u}) {
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_NODE, wsc);
        // buf and len are preset to non-null and non-zero values, so the build is shown to clear
        // them.
        buf = reinterpret_cast<uint8_t *>(&code);
        len = 7;
        code = 0;
        EXPECT_EQ(ini_sync_msg_build_dw(nullptr, &len, &buf, &code), 0);
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(code, 100);
    }
}

TEST_F(IniMsg, WhichParametersTravel)
{
    // An index equal to the row count is outside the table and reports 0.
    EXPECT_EQ(ini_need_sync_for_all(nullptr, WVINI_ROW_COUNT), 0);
    for (uint32_t i : {WVINI_IDX_MAIL_INI, WVINI_IDX_MAL_INI, WVINI_IDX_ARCH_INI,
                       WVINI_IDX_AUTO_STAT_OBJ, WVINI_IDX_MONITOR_MODIFICATIONS}) {
        EXPECT_EQ(ini_need_sync_for_all(nullptr, i), 0) << wvini_alter_array_1[i].name;
    }
    // Hidden rows and rows with flag 2 never travel.
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (!ini_is_visible(i) || wvini_alter_array_1[i].flag == 2) {
            EXPECT_EQ(ini_need_sync_for_all(nullptr, i), 0) << wvini_alter_array_1[i].name;
        }
    }
    uint32_t checked = uint32_t(mpp_wvini_check_arr[0].index);
    EXPECT_EQ(ini_check_para_need_sync_for_wpc(checked), 1);
    EXPECT_EQ(ini_check_para_need_sync_for_wpc(WVINI_IDX_WPC_2PC), 0);
    // With WPC_MODE 2, a checked parameter's sync level is 2.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WPC_MODE, 2);
    EXPECT_EQ(ini_get_sync_level(nullptr, checked), 2);
}

// ---- Whole-parameter message -----------------------------------------------------------

TEST_F(IniMsg, WholeParameterMessage)
{
    std::vector<std::string> copies = {"/a/wv.ctl", "/b/wv.ctl"};
    // A static pointer lets the captureless lambdas, which become plain function pointers, reach
    // the local list.
    static std::vector<std::string> *g = nullptr;
    g = &copies;
    ini_ext.ctl_copy_count = [] { return uint32_t(g->size()); };
    ini_ext.ctl_copy_path = [](uint32_t i) { return (*g)[i].c_str(); };
    ASSERT_TRUE(wvtest::write_file(dir_.file("wv.ini"), "INSTANCE_NAME = WV01\n"));
    snprintf(global_ini_info.d.ini_path, 257, "%s", dir_.file("wv.ini").c_str());
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    // The first 16 bytes are reserved. After them come a u16 name length, "WV01", a u16 CTL_PATH
    // index and a u32 count of 2 paths.
    ASSERT_EQ(ini_msg_build(nullptr, 16, &buf, &len), 0);
    EXPECT_EQ(len, 16 + 2 + 4 + ini_msg_len_calc(nullptr));
    wv::ByteReader r(buf + 16, len - 16);
    EXPECT_EQ(r.u16le(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.bytes(4)), 4), "WV01");
    EXPECT_EQ(r.u16le(), uint16_t(WVINI_IDX_CTL_PATH));
    EXPECT_EQ(r.u32le(), 2u);
    char a[300], b[300], c[300];
    // The parse returns the offset after the counted texts, and both a and b hold the first path.
    int32_t next = ini_msg_parse_string(buf, len, uint32_t(16 + r.pos()), a, b, c, sizeof a);
    ASSERT_GT(next, 0);
    EXPECT_STREQ(a, "/a/wv.ctl");
    EXPECT_STREQ(b, "/a/wv.ctl");
    // Every entry read back in order: the computed lengths hold.
    uint32_t pos = uint32_t(16 + 2 + 4);
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (ini_is_visible(i) != 1 || wvini_alter_array_1[i].flag == 1 ||
            wvini_alter_array_1[i].flag == 2) {
            continue;
        }
        ASSERT_EQ(wv::load_le16(buf + pos), uint16_t(i)) << wvini_alter_array_1[i].name;
        pos += 2 + ini_msg_len_calc_by_index(nullptr, i);
    }
    EXPECT_EQ(pos, len);
    os_free(buf);

    // The SP keeps no control file: no CTL_PATH entry at all.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WPC_MODE, 3);
    ASSERT_EQ(ini_msg_build(nullptr, 0, &buf, &len), 0);
    EXPECT_NE(wv::load_le16(buf + 2 + 4), uint16_t(WVINI_IDX_CTL_PATH));
    os_free(buf);
}

TEST_F(IniMsg, CountedTexts)
{
    uint8_t buf[64];
    // The text is written from offset 4, and the result is the offset where it ends.
    int32_t end = ini_msg_build_string(nullptr, WVINI_IDX_SVR_LOG_NAME, 4, sizeof buf, "cur", buf);
    ASSERT_GT(end, 4);
    char a[16], b[16], c[16];
    EXPECT_EQ(ini_msg_parse_string(buf, uint32_t(end), 4, a, b, c, sizeof a), end);
    EXPECT_STREQ(a, "cur");
    // Every shorter input length fails.
    for (int32_t cut = 4; cut < end; ++cut) {
        EXPECT_EQ(ini_msg_parse_string(buf, uint32_t(cut), 4, a, b, c, sizeof a), -6006) << cut;
    }
    // An output capacity of 3 cannot hold "cur" and its NUL.
    EXPECT_EQ(ini_msg_parse_string(buf, uint32_t(end), 4, a, b, c, 3), -6006); // "cur" + NUL
    // A length of 2 ends before the start offset 4.
    EXPECT_EQ(ini_msg_parse_string(buf, 2, 4, a, b, c, sizeof a), -6006);
    // Starting at 60 in a 64-byte buffer, the text does not fit.
    EXPECT_EQ(ini_msg_build_string(nullptr, WVINI_IDX_SVR_LOG_NAME, 60, sizeof buf, "cur", buf),
              -6006);
}

int32_t *wsc_buffer_only(uint32_t *count)
{
    static int32_t list[] = {int32_t(WVINI_IDX_BUFFER)};
    *count = 1;
    return list;
}

TEST_F(IniMsg, SyncLevels)
{
    uint32_t checked = uint32_t(mpp_wvini_check_arr[0].index);
    // One node, no WPC role: sent with the change message when its mask says.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_NODE, 1);
    EXPECT_EQ(ini_get_sync_level(nullptr, WVINI_IDX_MAL_INI), 0);
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        EXPECT_EQ(ini_get_sync_level(nullptr, i), ini_need_sync_for_all(nullptr, i));
    }
    // A shared-storage cluster keeps the host's list equal everywhere.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_NODE, 2);
    // With a shared-storage node count and BUFFER listed, BUFFER's level is 2. The checked
    // parameter keeps level 1 exactly when it needs sync for all.
    global_cfg_hook.wsc_necessary = wsc_buffer_only;
    EXPECT_EQ(ini_get_sync_level(nullptr, WVINI_IDX_BUFFER), 2);
    EXPECT_EQ(ini_get_sync_level(nullptr, checked),
              ini_need_sync_for_all(nullptr, checked) == 1 ? 1 : 0);
}

} // namespace
} // namespace msg_test
