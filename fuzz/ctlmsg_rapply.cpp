// Fuzz target of the redo-apply payloads. Input: a byte choosing the reader,
// then the record. A statistics record read back is sent again and must
// come out the same.
#include "ctlmsg_fuzz.h"
#include "wv/ctl_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    FuzzMsg m(data + 1, size - 1);
    const uint8_t *p = m.p();
    const uint32_t n = m.len;
    int32_t r = 0;
    uint64_t f[4], s[4];
    switch (data[0] % 4) {
    case 0: {
        auto rec = std::make_unique<nmsg_apply_stat_rec>();
        r = nmsg_udp_apply_stat_get(p, n, rec.get());
        if (r >= 0) {
            FUZZ_CHECK(r == nmsg_udp_apply_stat_calc(rec->k), "length %d for %d", r, rec->k);
            auto again = std::make_unique<uint8_t[]>(static_cast<size_t>(r));
            FUZZ_CHECK(nmsg_udp_apply_stat_fill(again.get(), rec.get()) == r, "refill");
            // The name is the one field not sent byte for byte (cut at a zero).
            FUZZ_CHECK(memcmp(again.get(), p, 164) == 0 &&
                           memcmp(again.get() + 180, p + 180, static_cast<size_t>(r) - 180) == 0,
                       "refill differs");
        }
        break;
    }
    case 1: {
        auto out = std::make_unique<rapply_stat[]>(2);
        int16_t c;
        r = nmsg_rapply_stat_parse(p, n, &c, out.get(), 2);
        if (r >= 0)
            for (int i = 0; i < c; i++)
                FUZZ_CHECK(out[i].k >= 0 && out[i].k <= RAPPLY_STAT_LIST_MAX, "list %d", out[i].k);
        break;
    }
    case 2:
        r = nmsg_rlog_apply_info_parse(p, n, nullptr, nullptr, nullptr, nullptr, nullptr, f, s, 4);
        break;
    default:
        r = nmsg_primary_rlog_apply_info_parse(p, n, nullptr, nullptr, nullptr, f, s, 4);
        break;
    }
    FUZZ_GET(r, n);
    return 0;
}
