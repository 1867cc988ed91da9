// Fuzz target of the MPP configuration messages. The first byte picks the
// decoder (full into another record, full with mail data, short form, full
// into the process's configuration); the rest is the message. An accepted
// short form encodes again to a message that reads back to the same map.
// Input: selector byte, message bytes.
#include <memory>
#include <vector>

#include "fuzz_mem.h"
#include "mpp_fuzz.h"

// Each input makes records of 320 KiB and more (the target's, the decoders'
// staging): fresh mappings under ASan, faulted in page by page as they are
// cleared. They come from mappings kept from one input to the next instead.
FUZZ_MEM_BIG_NEW()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 17))
        return 0;
    mppfuzz::setup();
    // Copied to a block of exactly the message's size: a read past it is seen.
    std::vector<uint8_t> msg(data + 1, data + size);
    const uint8_t *m = msg.empty() ? nullptr : msg.data();
    uint32_t len = uint32_t(msg.size());
    std::unique_ptr<mpp_cfg_sys_t> other(new mpp_cfg_sys_t());
    for (mpp_cfg &c : other->sites)
        c.seqno = MPP_CFG_FREE_SEQNO;
    int32_t rc = 0;
    switch (data[0] % 4) {
    case 0:
        rc = mpp_cfg_ep_info_decode_ex(m, len, other.get(), 0);
        break;
    case 1:
        rc = mpp_cfg_ep_info_decode_ex(m, len, other.get(), 1);
        break;
    case 2: {
        rc = mpp_cfg_sys_decode_simple(m, len, other.get());
        if (rc == 0) {
            std::vector<uint8_t> back(mpp_cfg_sys_calc_simple_len(other.get()));
            uint32_t n = 0;
            mpp_cfg_sys_encode_simple(other.get(), back.data(), &n);
            FUZZ_CHECK(n == back.size(), "short form of %u bytes, %zu expected", n, back.size());
            std::unique_ptr<mpp_cfg_sys_t> third(new mpp_cfg_sys_t());
            for (mpp_cfg &c : third->sites)
                c.seqno = MPP_CFG_FREE_SEQNO;
            FUZZ_CHECK(mpp_cfg_sys_decode_simple(back.data(), n, third.get()) == 0, "re-read");
            FUZZ_CHECK(third->n_site == other->n_site, "sites");
            FUZZ_CHECK(memcmp(third->hash_map, other->hash_map, sizeof third->hash_map) == 0,
                       "map differs");
        }
        break;
    }
    default:
        rc = mpp_cfg_ep_info_decode(m, len);
        break;
    }
    FUZZ_CHECK(rc == 0 || rc == -6006, "code %d", rc);
    mppfuzz::check_record(other.get());
    mppfuzz::check_record(mpp_cfg_sys_get());
    // The process's own pointer may point into the other record: not after it is gone.
    if (mpp_cfg_sys_get()->self != nullptr &&
        (mpp_cfg_sys_get()->self < mpp_cfg_sys_get()->sites ||
         mpp_cfg_sys_get()->self >= mpp_cfg_sys_get()->sites + MPP_CFG_MAX_SITES))
        mpp_cfg_sys_set_self(nullptr);
    return 0;
}
