// Fuzz target of the command and monitor messages. Input: a byte choosing
// the get, then the message as received (already unenveloped).
#include "ctlmsg_fuzz.h"
#include "wv/ctl_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One selector byte is needed; inputs over 70000 bytes are dropped.
    if (size < 1 || size > 70000)
        return 0;
    FuzzMsg m(data + 1, size - 1);
    const uint8_t *p = m.p();
    const uint32_t n = m.len;
    // v is scratch shared by all cases: each get writes its integers into v, v + 1 and v + 2, and
    // the checks below read them back.
    int32_t r = 0, v[3];
    char sname[17], name[17];
    // The whole selector byte is taken modulo 13.
    switch (data[0] % 13) {
    case 0:
        r = nmsg_udp_get_inst_shutdown_msg(p, n, nullptr, nullptr, sname, v);
        break;
    case 1:
        r = nmsg_udp_get_clear_msg(p, n, nullptr, nullptr, sname, v, v + 1);
        break;
    case 2:
        r = nmsg_udp_get_dw_stat_msg(p, n, nullptr, nullptr, sname, v, v + 1, v + 2);
        break;
    case 3: {
        char sql[NMSG_SQL_TEXT_SLOT];
        r = nmsg_udp_get_dw_sql_msg(p, n, nullptr, nullptr, sname, v, sql);
        if (r == 0)
            FUZZ_CHECK(terminated(sql, sizeof sql), "sql");
        break;
    }
    case 4: {
        int16_t h;
        r = nmsg_udp_get_mpp_ctl_info_len(p, n, nullptr, nullptr, sname, v, &h);
        // After success, the length the get put in v[0], plus 70 bytes, must lie within the
        // message. For example, with n = 100, 30 passes and 31 fails; a negative length turns huge
        // through the cast and fails.
        if (r == 0)
            FUZZ_CHECK(70u + static_cast<uint32_t>(v[0]) <= n, "data past the message");
        break;
    }
    case 5:
        r = nmsg_udp_get_mppctl_update_msg(p, n, nullptr, nullptr, sname, v, v + 1, v + 2);
        // The same bound with 72 bytes ahead of the length in v[1].
        if (r == 0)
            FUZZ_CHECK(72u + static_cast<uint32_t>(v[1]) <= n, "data past the message");
        break;
    case 6: {
        nmsg_log_buf_item items[4];
        int16_t h, c;
        r = nmsg_udp_mdw_get_last_log_buf_msg(p, n, nullptr, nullptr, sname, v, &h, name, &c, items,
                                              4);
        break;
    }
    case 7: {
        uint64_t pairs[8];
        int32_t st;
        int16_t c;
        r = nmsg_udp_parse_check_suspend_msg(p, n, nullptr, nullptr, sname, v, name, v + 1, &c,
                                             pairs, 4, &st);
        // st is checked whatever r is, so every path of the get must set it to 0 or -6006.
        FUZZ_CHECK(st == 0 || st == -6006, "status %d", st);
        break;
    }
    case 8: {
        nmsg_mraft_member members[3];
        uint8_t t3;
        r = nmsg_udp_get_mraft_info(p, n, v, members, 3, v + 1, v + 2, &t3);
        break;
    }
    case 9:
        r = nmsg_udp_get_monitor_confirm_msg(p, n, nullptr, v, nullptr, sname, v + 1, name, v + 2);
        break;
    case 10:
    case 11: {
        char blk[17], d[32];
        uint8_t f1, f2;
        // Case 10 passes the 32-byte data buffer and case 11 passes null with the same capacity.
        const bool with_data = data[0] % 13 == 10;
        r = nmsg_udp_get_gmon_msg(p, n, v, v + 1, &f1, &f2, blk, v + 2, with_data ? d : nullptr,
                                  32);
        break;
    }
    default: {
        nmsg_monitor_msg o;
        r = nmsg_udp_get_monitor_msg(p, n, &o);
        if (r >= 0) {
            // The data pointer, when set, must point into the received block, with its length
            // ending at or before p + n.
            FUZZ_CHECK(o.data.ptr == nullptr ||
                           o.data.ptr + o.data.len <= reinterpret_cast<const char *>(p) + n,
                       "data past the message");
            // Both texts must end within their 65- and 17-byte slots.
            FUZZ_CHECK(terminated(o.text, 65) && terminated(o.name, 17), "texts");
        }
        break;
    }
    }
    // Every case ends here with the shared result rule.
    FUZZ_GET(r, n);
    return 0;
}
