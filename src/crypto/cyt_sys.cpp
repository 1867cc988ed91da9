// Counted start-up and shutdown of the whole crypto subsystem.
#include <stdio.h>
#include <string.h>

#include "crypto/cyt_internal.h"
#include "wv/os_file.h"
#include "wv/os_mutex.h"
#include "wv/utl_path.h"
#include "wv/utl_sys.h"
#include "wv/wv_svc_conf.h"

namespace wv::cyt
{

namespace
{

int32_t g_inited = 0;

} // namespace

namespace
{

bool dir_exists(const char *path)
{
    return path[0] != '\0' && os_dir_is_exist(path) != 0;
}

} // namespace

// The plug-in directory: CIPHER_PATH when it is absolute, else the one under
// the home directory's bin. A relative directory is never used: every shared
// object in it would run in each application that starts the library.
bool plugin_dir(char (&out)[UTL_PATH_BUF_SIZE])
{
    out[0] = '\0';
    conf_global_conf conf;
    memset(&conf, 0, sizeof(conf));
    conf_get_global_conf_value(CONF_OPT_CIPHER, &conf);
    if (conf.cipher_path != nullptr && conf.cipher_path[0] == '/' &&
        strlen(conf.cipher_path) < UTL_PATH_MAX_LEN) {
        strcpy(out, conf.cipher_path);
        cut_path_end_dir(out);
    }
    conf_destroy_global_conf(&conf);
    if (dir_exists(out))
        return true;
    char home[UTL_PATH_BUF_SIZE];
    if (get_env_wvhome(home) == 0 || home[0] != '/')
        return false;
    size_t n = strlen(home);
    const char *sep = home[n - 1] == '/' ? "" : "/";
    int w = snprintf(out, sizeof(out), "%s%sbin/external_crypto_libs", home, sep);
    return w > 0 && static_cast<size_t>(w) <= UTL_PATH_MAX_LEN && dir_exists(out);
}

void load_plugin_dir()
{
    char dir[UTL_PATH_BUF_SIZE];
    if (!plugin_dir(dir))
        return;
    size_t dir_len = strlen(dir);
    char name[UTL_PATH_BUF_SIZE];
    void *d = os_dir_get_first_file(dir, ".so", name);
    if (d == nullptr)
        return;
    do {
        if (dir_len + strlen(name) + 1 <= UTL_PATH_MAX_LEN)
            cyt_load_one_external_lib(dir, name);
    } while (os_dir_get_next_file(d, dir, ".so", name) != 0);
    os_dir_close(d);
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

int32_t cyt_load_external_libs(void)
{
    if (cyt_load_ssl_lib() == 0)
        return lib_error();
    cyt_rand_init();
    os_mutex2_create(&g_ext.mutex);
    g_ext.state = 0;
    g_ext.libs = {};
    g_ext.ciphers = {};
    g_ext.refused = {};
    g_ext.present = 0;
    load_plugin_dir();
    if (g_ext.libs.count > 0)
        g_ext.present = 1;
    return 0;
}

void cyt_unload_external_libs(sess_ctx *env)
{
    cyt_rand_destroy(env);
    cyt_ssl_lib_destroy();
    os_mutex2_free(&g_ext.mutex);
    memset(&g_ext.mutex, 0, sizeof(g_ext.mutex));
    g_ext.state = 0;
    // Rows and records go even when no library got as far as the list.
    unload_plugins();
}

int32_t cyt_sys_init(sess_ctx *env)
{
    if (g_inited == 0)
        cyt_cache_init(env);
    if (g_inited != 0) {
        g_inited++;
        return 0;
    }
    int32_t rc = cyt_load_external_libs();
    if (rc != 0)
        return rc;
    g_inited++;
    return 0;
}

void cyt_sys_destroy(sess_ctx *env)
{
    if (g_inited != 0) {
        if (g_inited == 1)
            cyt_unload_external_libs(env);
        g_inited--;
    }
    if (g_inited == 0)
        cyt_cache_deinit(env);
}

int32_t cyt_get_g_cyt_inited(void)
{
    return g_inited;
}

} // extern "C"
