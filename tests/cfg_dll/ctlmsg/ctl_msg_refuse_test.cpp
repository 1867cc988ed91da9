// What the fills refuse before writing: a missing buffer or array, a
// negative count (-2206), a text or count longer than its field or its
// reader can take (-6124).
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "wv/ctl_msg.h"

namespace
{

// Each case runs one fill through a lambda and expects its refusal code. Every fill gets the
// 200,000-byte buffer, so each refusal comes from the input and not from lack of room.
TEST(CtlMsgFill, Refusals)
{
    std::vector<uint8_t> big(200000, 0);
    uint8_t *b = big.data();
    const std::string t65536(65536, 'x');
    // 65,536 bytes, one more than 65,535.
    const nmsg_text huge{t65536.data(), 65536};
    nmsg_arch_dest d;
    memset(&d, 0, sizeof d);
    nmsg_arch_send_stat s;
    memset(&s, 0, sizeof s);
    // One kind byte for the one-entry list cases.
    const uint8_t k = 0;
    struct Case {
        const char *what;
        int32_t want;
        std::function<int32_t()> fill;
    } cases[] = {
        {"header without buffer", -2206,
         [] { return nmsg_udp_fill_msg_header(nullptr, 1, 2, "x"); }},
        {"record without buffer", -2206,
         [] {
             // An empty text, so the null buffer is the only fault.
             return nmsg_udp_fill_primary_global_msg(nullptr, 1, {nullptr, 0}, 2, 3, 4, 5);
         }},
        {"log text of 65,536 bytes", -6124,
         [&] { return nmsg_udp_fill_log_info(b, 1, 2, "x", "n", huge); }},
        {"SQL text of 65,536 bytes", -6124,
         [&] { return nmsg_udp_fill_sql_msg(b, 1, 2, "x", 3, t65536.c_str()); }},
        {"status text of 65,536 bytes", -6124,
         [&] {
             // A copy, so the shared s stays zeroed for the other cases.
             nmsg_arch_send_stat st = s;
             st.v3 = huge;
             return nmsg_udp_arch_send_info_fill(b, &st);
         }},
        {"negative detach count", -2206, [&] { return nmsg_udp_fill_detach_info(b, -1, nullptr); }},
        {"detach names missing", -2206, [&] { return nmsg_udp_fill_detach_info(b, 2, nullptr); }},
        {"negative list count", -2206,
         [&] { return nmsg_udp_fill_sync_arch_info(b, -1, &k, &d, &s); }},
        {"list without kinds", -2206,
         [&] { return nmsg_udp_fill_sync_arch_info(b, 1, nullptr, &d, &s); }},
        {"17 members", -6124,
         [&] {
             nmsg_arch_dest dd = d;
             // Seventeen members are more than the destination record takes.
             dd.n_member = 17;
             return nmsg_udp_fill_sync_arch_info(b, 1, &k, &dd, &s);
         }},
        {"subscriber pairs missing", -2206,
         [&] { return nmsg_udp_fill_subscb_arch_info(b, 1, &d, &s, 0, 2, nullptr); }},
        {"negative recovery count", -2206,
         [&] { return nmsg_udp_fill_last_recov_info(b, -3, nullptr); }},
        {"type change names missing", -2206,
         [&] { return nmsg_udp_fill_chg_march_msg(b, 1, 2, "x", 1, 2, 3, 1, nullptr); }},
        {"negative pair count", -2206,
         [&] { return nmsg_rlog_apply_info_fill(b, 1, 2, -1, 3, 4, nullptr, nullptr); }},
        {"negative member count", -2206,
         [&] { return nmsg_udp_fill_mraft_info(b, -1, nullptr, 1, 2, 3); }},
        {"suspend pairs missing", -2206,
         [&] { return nmsg_udp_fill_check_suspend_msg(b, 1, 2, "x", 1, "n", 2, 1, nullptr); }},
        {"log items missing", -2206,
         [&] { return nmsg_udp_mdw_fill_last_log_buf_msg(b, 1, 2, "x", 1, 2, "n", 1, nullptr); }},
        {"negative group-monitor data", -2206,
         [&] { return nmsg_udp_fill_gmon_msg(b, 1, 2, 3, 0, 0, nullptr, -1, "x"); }},
        {"group-monitor data past the trailer offset", -6124,
         [&] { return nmsg_udp_fill_gmon_msg(b, 1, 2, 3, 0, 0, nullptr, 65500, t65536.c_str()); }},
        {"monitor data missing", -2206,
         [&] {
             nmsg_monitor_msg m;
             memset(&m, 0, sizeof m);
             // A stated data length of 4 with no data pointer.
             m.data.len = 4;
             return nmsg_udp_fill_monitor_msg(b, &m);
         }},
        {"monitor body past the trailer offset", -6124,
         [&] {
             nmsg_monitor_msg m;
             memset(&m, 0, sizeof m);
             // 65,535 bytes of status plus 10 of data push the body past what the trailer offset
             // can hold.
             m.status = {t65536.data(), 65535};
             m.data = {t65536.data(), 10};
             return nmsg_udp_fill_monitor_msg(b, &m);
         }},
        {"broadcast list missing", -2206,
         [&] {
             nmsg_svr2_bro in;
             memset(&in, 0, sizeof in);
             // One entry is counted with no list behind it.
             in.n1 = 1;
             return nmsg_upd_fill_svr2_bro_msg(b, 1, 2, "x", &in);
         }},
    };
    // Only the return codes are checked, not the buffer.
    for (const Case &c : cases)
        EXPECT_EQ(c.fill(), c.want) << c.what;
}

} // namespace
