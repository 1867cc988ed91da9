// Fuzz target of the control file's image parser. The input is parsed as it
// is and again with its check byte made right (so that the engine reaches
// the records behind it); whatever parses must build an image that parses
// to the same image again, within the size the writer computes.
// Input: a control-file image (header and body).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/ctl.h"

namespace
{

std::vector<uint8_t> build(const ctl_info *info)
{
    uint8_t *img = nullptr;
    uint32_t len = 0;
    int32_t r = ctl_image_build(info, &img, &len);
    FUZZ_CHECK(r == 0, "build %d", r);
    FUZZ_CHECK(len % 512 == 0 && len <= ctl_info_len_calc(info), "length %u", len);
    std::vector<uint8_t> v(img, img + len);
    ctl_mem_free(img);
    return v;
}

void check(const uint8_t *data, size_t size, const wvtime &now)
{
    ctl_info *info = nullptr;
    int32_t r = ctl_image_parse(data, static_cast<uint32_t>(size), "fuzz", 1, &now, &info);
    FUZZ_CHECK(r == 0 || r == -105, "parse %d", r);
    if (r != 0) {
        FUZZ_CHECK(info == nullptr, "result on failure");
        return;
    }
    std::vector<uint8_t> once = build(info);
    ctl_info_destory_low(info);
    r = ctl_image_parse(once.data(), static_cast<uint32_t>(once.size()), "fuzz", 1, &now, &info);
    FUZZ_CHECK(r == 0, "rebuilt image refused %d", r);
    std::vector<uint8_t> twice = build(info);
    ctl_info_destory_low(info);
    FUZZ_CHECK(once == twice, "image not stable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    wvtime now;
    memset(&now, 0, sizeof now);
    now.year = 2024;
    now.month = 1;
    now.day = 1;
    now.zone = 1000;
    check(data, size, now);
    if (size > CTL_HEADER_LEN) {
        std::vector<uint8_t> fixed(data, data + size);
        uint32_t body = fixed[0] | fixed[1] << 8 | fixed[2] << 16 | uint32_t(fixed[3]) << 24;
        if (body <= size - CTL_HEADER_LEN) {
            fixed[134] =
                static_cast<uint8_t>(ctl_calc_chksum(0, fixed.data() + CTL_HEADER_LEN, body));
            check(fixed.data(), fixed.size(), now);
        }
    }
    return 0;
}
