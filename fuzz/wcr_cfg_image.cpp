// Fuzz target of the registry image readers: the input is an image (its
// first bytes; the rest of the 0x401000 bytes zero) in a scratch file, read
// back into a configuration group by group and endpoint by endpoint. The
// file is made once, sparse: each input writes only its own bytes and
// leaves zeros behind, not a whole image per input.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/wcr_cfg.h"

namespace
{

constexpr off_t kImage = 0x401000;

// The image file, all zeros, made once; kept open to lay the inputs.
struct Image {
    std::string path = fuzz::scratch_file("wcr_image", "image");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    Image() { FUZZ_CHECK(fd >= 0 && ftruncate(fd, kImage) == 0, "cannot make %s", path.c_str()); }
    ~Image() { close(fd); }
    // The input at the start; the rest stays zero.
    bool lay(const uint8_t *data, size_t size)
    {
        return pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
    }
    // Zeros again where the input lay.
    void clear(size_t size)
    {
        static const std::vector<uint8_t> zeros(65536);
        for (size_t at = 0; at < size; at += zeros.size()) {
            const size_t n = size - at < zeros.size() ? size - at : zeros.size();
            FUZZ_CHECK(pwrite(fd, zeros.data(), n, static_cast<off_t>(at)) ==
                           static_cast<ssize_t>(n),
                       "clear");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8 || size > size_t(kImage)) {
        return 0;
    }
    static Image image;
    if (!image.lay(data, size)) {
        image.clear(size);
        return 0;
    }
    os_file_handle h = os_file_open_real(image.path.c_str(), 4, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE) {
        image.clear(size);
        return 0;
    }
    // The header's own group count and version steer the readers.
    wcr_cfg_sys_t cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.n_grp = uint16_t(data[0] | (data[1] << 8));
    cfg.ver = uint16_t(256 + data[2] % 6);
    static std::vector<uint8_t> buf(0x10000);
    int32_t rc = wcr_cfg_get_grp_info_low(h, 0, &cfg, buf.data());
    for (uint16_t g = 0; rc == 0 && g < cfg.n_grp; ++g) {
        rc = wcr_cfg_get_ep_info_low(h, 0, (data[3] & 1) ? 0x3001 : 0x3000, &cfg, g, buf.data());
    }
    uint32_t n = 0;
    for (const wcr_cfg_grp *g = cfg.head; g != nullptr; g = g->next, ++n) {
        FUZZ_CHECK(g->n_ep <= 16 && g->n_err_ep <= 16, "counts %u %u", g->n_ep, g->n_err_ep);
        FUZZ_CHECK(g->ep_lst.count <= 16, "%u endpoints", g->ep_lst.count);
        FUZZ_CHECK(strnlen(g->name, sizeof g->name) < sizeof g->name, "name");
    }
    FUZZ_CHECK(n == cfg.n_grp_obj && n <= 256, "%u groups", n);
    wcr_cfg_sys_destroy_low(&cfg);
    // Only read: no flush to the disk (fdatasync) on the way out.
    os_file_close_with_flush_flag(h, 0);
    image.clear(size);
    elog_wverr_clear();
    return 0;
}
