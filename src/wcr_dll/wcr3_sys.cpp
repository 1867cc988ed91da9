// Version-3 registry entry points: path-list validation and the branch that
// serves one old-layout disk through the single-disk library. Mirrored
// copies (a directory or a comma list) are refused by this build.
#include <string.h>
#include <strings.h>

#include <vector>

#include "wcr_dll/wcr_layout.h"
#include "wcr_dll/wcr_sys.h"
#include "wv/os_file.h"
#include "wv/utl_path.h"
#include "wv/wcr.h"

using namespace wv::wcr;

namespace
{

// Module state. version comes from wcr_sys_init, and open is 1 between init and destroy. mode is
// kept here only for newer layouts, and cmd_flag is stored by wcr3_sys_set_cmd_flag. All fields
// start at zero.
struct State3 {
    uint32_t version;
    uint32_t open;
    uint16_t mode;
    uint32_t cmd_flag;
};
State3 g3;

bool is_dir(const char *path)
{
    return os_path_is_dir(path) == 1;
}

// Also true before any init, while version is still 0, so mode calls go to the single-disk library
// then.
bool old_layout()
{
    return g3.version <= 0x3000;
}

} // namespace

// Returns 1 for valid. An empty path, or a single path that is neither a directory nor a comma
// list, passes untouched. Otherwise up to 8 comma-separated entries are split out. After
// cut_path_end_dir, each must be a non-empty existing directory that matches no earlier entry
// ignoring case, so "/a,/A" gives 0.
int32_t wcr3_check_multipath_validate(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 1;
    if (!is_dir(path) && strchr(path, ',') == nullptr)
        return 1;
    size_t n = strlen(path);
    if (n >= UTL_PATH_BUF_SIZE * 8)
        return 0;
    // The decoder gets a copy including the terminator, so the caller's string stays as it was.
    std::vector<char> list(path, path + n + 1);
    std::vector<char> items(8 * UTL_PATH_BUF_SIZE);
    uint32_t count = 0;
    if (utl_path_arg_decode(list.data(), ',', 8, 0, &count, items.data()) != 0 || count > 8)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        cut_path_end_dir(e);
        if (e[0] == '\0' || !is_dir(e))
            return 0;
        for (uint32_t j = 0; j < i; j++)
            if (strcasecmp(e, items.data() + j * UTL_PATH_BUF_SIZE) == 0)
                return 0;
    }
    return 1;
}

int32_t wcr3_sys_init(sess_ctx *ctx, const char *path, uint16_t, uint16_t, char *err_buf,
                      uint32_t *err_len)
{
    if (err_buf != nullptr)
        err_buf[0] = '\0';
    // A second init while open succeeds without reading again.
    if (g3.open == 1)
        return 0;
    if (path == nullptr || path[0] == '\0') {
        put_msg(err_buf, err_len, "wcr file path is empty\n");
        return -13307;
    }
    if (is_dir(path) || strchr(path, ',') != nullptr) {
        put_msg(err_buf, err_len, "wcr mirrored copies in [%.256s] are not served by this build\n",
                path);
        return -11002;
    }
    uint32_t version = 0;
    int32_t rc = wcr_sys_init(ctx, path, &version, err_buf, err_len);
    if (rc != 0)
        return rc;
    // Resetting before filling clears a mode or command flag left from an earlier session.
    g3 = State3{};
    g3.version = version;
    g3.open = 1;
    return 0;
}

void wcr3_sys_destroy(sess_ctx *ctx)
{
    if (g3.open != 1)
        return;
    // Only the old layout opened the single-disk library, so only it is closed; version keeps its
    // value.
    if (old_layout())
        (void)wcr_sys_destroy(ctx); // always 0
    g3.open = 0;
}

uint32_t wcr3_sys_get_ver()
{
    return g3.open == 1 ? g3.version : 0;
}

int64_t wcr3_sys_get_wcr_offset()
{
    if (g3.open != 1)
        return -1;
    return old_layout() ? 0x800000 : -1;
}

uint16_t wcr3_get_wcr_mode()
{
    return old_layout() ? wcr_get_wcr_mode() : g3.mode;
}

int32_t wcr3_set_wcr_mode(uint16_t mode)
{
    if (old_layout())
        return wcr_set_wcr_mode(mode);
    g3.mode = mode;
    return 0;
}

void wcr3_sys_set_cmd_flag(uint32_t flag)
{
    g3.cmd_flag = flag;
}
