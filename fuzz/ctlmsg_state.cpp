// Fuzz target of the server and watcher state payloads. Input: a byte
// choosing the get, then the message or record.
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
    int32_t r = 0;
    // a and b are text slots that every case reuses for the names and texts its get writes.
    char a[NMSG_PWSC_TEXT_SLOT], b[NMSG_PWSC_TEXT_SLOT];
    switch (data[0] % 12) {
    case 0: {
        nmsg_svr_info_old o;
        r = nmsg_udp_get_svr_info(p, n, nullptr, nullptr, a, &o);
        // The old layout checks two 17-byte texts; the new layout checks one of 65 bytes.
        if (r >= 0)
            FUZZ_CHECK(terminated(o.v14, 17) && terminated(o.v16, 17), "old info texts");
        break;
    }
    case 1: {
        nmsg_svr_info_new o;
        r = nmsg_udp_get_svr_info_new(p, n, nullptr, nullptr, a, &o);
        if (r >= 0)
            FUZZ_CHECK(terminated(o.v14, 65), "new info text");
        break;
    }
    case 2: {
        int32_t l12[4];
        nmsg_svr2_item items[3];
        int16_t l13[3];
        nmsg_svr2_bro o;
        // Zeroing leaves every field the harness does not set at 0. list12 is given room for four
        // values and items room for three, and the counts checked below must stay within those.
        memset(&o, 0, sizeof o);
        o.list12 = l12, o.list12_cap = 4, o.items = items, o.items_cap = 3, o.list13 = l13;
        r = nmsg_upd_get_svr2_bro_msg(p, n, nullptr, nullptr, a, &o);
        FUZZ_CHECK(r == 0 || r == -6006, "broadcast %d", r);
        if (r == 0)
            FUZZ_CHECK(o.n1 >= 0 && o.n1 <= 4 && o.n2 >= 0 && o.n2 <= 3, "counts");
        // The broadcast answers 0 or -6006, not a length, so it returns here instead of reaching
        // FUZZ_GET.
        return 0;
    }
    case 3: {
        nmsg_watch_global o;
        r = nmsg_udp_get_watch_global_msg(p, n, nullptr, nullptr, a, &o);
        // v22, when set, must point into the received block with its length ending at or before p
        // + n.
        if (r >= 0)
            FUZZ_CHECK(o.v22.ptr == nullptr ||
                           o.v22.ptr + o.v22.len <= reinterpret_cast<const char *>(p) + n,
                       "text past the message");
        break;
    }
    case 4: {
        nmsg_text t;
        r = nmsg_udp_get_primary_global_msg(p, n, nullptr, &t, nullptr, nullptr, nullptr, nullptr);
        break;
    }
    case 5: {
        nmsg_watch_ep o;
        r = nmsg_udp_get_watch_ep_msg(p, n, &o);
        break;
    }
    case 6: {
        nmsg_primary_ep o;
        r = nmsg_udp_get_primary_ep_msg(p, n, &o);
        break;
    }
    case 7:
        r = nmsg_udp_get_wsc_info(p, n, nullptr, nullptr, nullptr, a, b, nullptr);
        if (r >= 0)
            FUZZ_CHECK(r <= NMSG_WSC_INFO_MAX, "record of %d", r);
        break;
    case 8:
        r = nmsg_udp_get_primary_wsc_info(p, n, nullptr, nullptr, nullptr, a);
        break;
    case 9: {
        char names[4][17];
        int16_t c;
        r = nmsg_udp_get_detach_info(p, n, &c, names, 4);
        break;
    }
    case 10: {
        uint8_t key[64];
        // The key buffer has room for 64 bytes.
        r = nmsg_udp_get_pub_key_info(p, n, nullptr, nullptr, a, b, key);
        break;
    }
    default: {
        nmsg_text t;
        r = nmsg_udp_get_log_info(p, n, nullptr, nullptr, a, b, &t);
        break;
    }
    }
    // Every case but 2 ends here.
    FUZZ_GET(r, n);
    return 0;
}
