// Fuzz target of the archive state payloads. Input: a byte choosing the get
// (and, for the extended list, its mode), then the message or record.
#include "ctlmsg_fuzz.h"
#include "wv/ctl_msg.h"

namespace
{

// Every out-array in this target holds exactly three entries and that same count is passed to each
// get as its capacity. A message naming more entries must therefore stay within the three, or a
// write lands outside the block.
constexpr int kRoom = 3;

// Only the first n entries, the count the get reported, are checked. Each must have at most
// NMSG_ARCH_MEMBER_MAX members and a zero within its 17-byte name slot.
void dests_sane(const nmsg_arch_dest *d, int n)
{
    for (int i = 0; i < n; i++) {
        FUZZ_CHECK(d[i].n_member <= NMSG_ARCH_MEMBER_MAX, "members %d", d[i].n_member);
        FUZZ_CHECK(terminated(d[i].name, 17), "destination name");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One byte is needed for the selector; inputs over 70000 bytes are dropped.
    if (size < 1 || size > 70000)
        return 0;
    // The message after the selector byte is copied into a heap block of exactly its length, so a
    // read past n runs off the allocation.
    FuzzMsg m(data + 1, size - 1);
    const uint8_t *p = m.p();
    const uint32_t n = m.len;
    // The destination lists are heap blocks of kRoom entries, so writing a fourth entry leaves the
    // allocation.
    auto d1 = std::make_unique<nmsg_arch_dest[]>(kRoom);
    auto d2 = std::make_unique<nmsg_arch_dest[]>(kRoom);
    nmsg_arch_send_stat s1[kRoom], s2[kRoom];
    uint8_t k[kRoom], c[kRoom], e[kRoom];
    int16_t c1 = 0, c2 = 0;
    int32_t r = 0;
    // The low four bits give 0 to 15, and 10 to 15 wrap to cases 0 to 5. For example, 0x0C gives
    // 12 % 10 = 2, so those six cases are drawn twice as often.
    switch ((data[0] & 0x0F) % 10) {
    case 0:
        r = nmsg_udp_arch_send_info_get(p, n, s1);
        break;
    case 1:
        r = nmsg_udp_get_arch_info(p, n, nullptr, &c1, k, d1.get(), s1, kRoom, &c2, d2.get(), s2,
                                   kRoom);
        // Counts are only trusted after a non-negative result.
        if (r >= 0) {
            dests_sane(d1.get(), c1);
            dests_sane(d2.get(), c2);
        }
        break;
    case 2:
        r = nmsg_udp_get_sync_arch_info(p, n, &c1, k, d1.get(), s1, kRoom);
        if (r >= 0)
            dests_sane(d1.get(), c1);
        break;
    case 3: {
        uint64_t pairs[8];
        int16_t np;
        // pairs has room for eight values but the get is told four.
        r = nmsg_udp_get_subscb_arch_info(p, n, &c1, d1.get(), s1, kRoom, nullptr, &np, pairs, 4);
        break;
    }
    case 4:
    case 5:
        // The mode is 0 for case 4 and 1 for case 5; a selector of 0x05 gives mode 1.
        r = nmsg_udp_get_arch_info_ex(p, n, nullptr, nullptr, nullptr, (data[0] & 0x0F) % 10 - 4, k,
                                      d1.get(), c, e, kRoom);
        break;
    case 6: {
        char names[NMSG_ARCH_ARR_MAX][17];
        uint8_t ev[NMSG_ARCH_ARR_MAX], fv[NMSG_ARCH_ARR_MAX];
        uint8_t cnt;
        // Bits 6 and 7 pick whether the event and flag arrays are passed, so the get runs with
        // either or both null.
        const bool with_e = data[0] & 0x40, with_f = data[0] & 0x80;
        r = nmsg_udp_get_arch_arr_info(p, n, nullptr, &cnt, names, with_e ? ev : nullptr,
                                       with_f ? fv : nullptr);
        // This get answers 0 or -6006 rather than a length, so it returns here instead of reaching
        // FUZZ_GET.
        FUZZ_CHECK(r == 0 || r == -6006, "name array %d", r);
        if (r == 0)
            FUZZ_CHECK(cnt <= 8, "count %d", cnt);
        return 0;
    }
    case 7: {
        auto items = std::make_unique<nmsg_last_recov[]>(kRoom);
        r = nmsg_udp_get_last_recov_info(p, n, &c1, items.get(), kRoom);
        if (r >= 0)
            for (int i = 0; i < c1; i++)
                FUZZ_CHECK(terminated(items[i].text, NMSG_RECOV_TEXT_SLOT), "text");
        break;
    }
    case 8: {
        char names[kRoom][17];
        r = nmsg_udp_get_chg_march_msg(p, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &c1, names, kRoom);
        break;
    }
    default: {
        char name[17];
        r = nmsg_udp_get_arch_send_pll_msg(p, n, nullptr, nullptr, nullptr, nullptr, name);
        break;
    }
    }
    // All other cases end here.
    FUZZ_GET(r, n);
    return 0;
}
