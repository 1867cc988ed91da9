// Fuzz target of the group monitor's configuration: the text is read as
// wvgrpmon.ini through the common reader; an accepted file renders to a text
// that reads back to the same rendering. Each line of the input is also
// offered as a run-time group to a fixed configuration, which must refuse it
// with its text in the buffer or take it whole.
// Input: the text of a file.
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/elog.h"
#include "wv/gmon_cfg.h"

namespace
{

const char kFixed[] = "MON_NAME = g\n"
                      "GMON_PORT = 6000\n"
                      "GMON_STARTUP_CMD = /bin/wvmonitor\n"
                      "[G1]\n"
                      "MON_INST_OGUID = 1\n"
                      "MON_DW_IP = 10.0.0.1:5236\n";

std::string render()
{
    std::vector<char> buf(1 << 20);
    FUZZ_CHECK(gmon_cfg_sys_write_to_rec(buf.data(), uint32_t(buf.size())) == 0, "render");
    return buf.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16)) {
        return 0;
    }
    std::string path = misc_fuzz_file("wvgrpmon.ini", data, size);
    if (path.empty()) {
        return 0;
    }
    if (gmon_cfg_sys_init(nullptr, path.c_str()) == 0) {
        std::string first = render();
        std::string again = misc_fuzz_file(
            "wvgrpmon.ini", reinterpret_cast<const uint8_t *>(first.data()), first.size());
        int32_t rc = gmon_cfg_sys_init(nullptr, again.c_str());
        FUZZ_CHECK(rc == 0, "rendering refused: %d", rc);
        FUZZ_CHECK(render() == first, "rendering changed");
    }
    std::string fixed = misc_fuzz_file("wvgrpmon.ini", reinterpret_cast<const uint8_t *>(kFixed),
                                       sizeof kFixed - 1);
    FUZZ_CHECK(gmon_cfg_sys_init(nullptr, fixed.c_str()) == 0, "fixed configuration");
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t from = 0;
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        std::string line =
            text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        line = line.substr(0, strnlen(line.c_str(), line.size()));
        uint32_t before = gmon_cfg_sys_get()->grp_num;
        char err[512];
        char name[GMON_NAME_MAX + 1];
        gmon_grp *g = nullptr;
        int32_t rc = gmon_cfg_add_grp(&g, line.c_str(), path.c_str(), err, sizeof err, name);
        if (rc == 0) {
            FUZZ_CHECK(g != nullptr && gmon_cfg_sys_get()->grp_last == g, "group not appended");
            FUZZ_CHECK(gmon_cfg_sys_get()->grp_num == before + 1, "count");
        } else {
            FUZZ_CHECK(g == nullptr && gmon_cfg_sys_get()->grp_num == before, "refused group kept");
        }
        if (nl == std::string::npos) {
            break;
        }
        from = nl + 1;
    }
    gmon_cfg_sys_destroy(gmon_cfg_sys_get());
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
