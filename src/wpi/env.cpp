// Environment handles: allocation and release, the exported calls.
#include <string.h>

#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"

// Every path returns 0. The magic is stamped last, once every field is set.
int32_t wpi_init_env(wpi_env *env)
{
    di_create_mutex(&wpi_mem_mgmt, &env->mutex, __FILE__, __LINE__);
    env->cons = wpi_con_list{0, nullptr, nullptr};
    env->free_cons = wpi_con_list{0, nullptr, nullptr};
    wpi_init_diag(&env->diag, WSQL_HANDLE_ENV, env);
    // Connections of one environment are made and freed from several
    // threads, each call clearing the environment's records first.
    wpi_diag_set_lock(&env->diag, &env->mutex);
    env->local_code = wpi_mdl_get_local_coding();
    env->language = wpi_mdl_get_langid();
    env->env_flag = 1;
    hhead_set_magic(env, WSQL_HANDLE_ENV);
    return 0;
}

// The order matters: the diagnostics use env->mutex as their lock, so they are torn down before
// the mutex is freed.
void wpi_deinit_env(wpi_env *env)
{
    wpi_deinit_diag(&env->diag);
    hhead_bzero(env);
    di_free_mutex(&wpi_mem_mgmt, &env->mutex);
}

uint8_t wpi_con_pool_is_empty(const wpi_env *env)
{
    return env->free_cons.count == 0 ? 1 : 0;
}

uint8_t wpi_con_pool_is_full(const wpi_env *env)
{
    // Full once more than 14 idle connections wait, so 15 fills the pool.
    return env->free_cons.count > 14 ? 1 : 0;
}

int16_t wpi_alloc_env_inner(dhenv *out)
{
    if (wpi_module_init() != 0) {
        return WSQL_ERROR;
    }
    // With its setting on, the TCP detect thread starts here, once, under
    // the module mutex.
    wpi_start_tcp_detect_if_necessary();
    if (out == nullptr) {
        return WSQL_ERROR;
    }
    auto *env =
        static_cast<wpi_env *>(di_malloc(&wpi_mem_mgmt, sizeof(wpi_env), __FILE__, __LINE__));
    if (env == nullptr) {
        return WSQL_ERROR;
    }
    memset(env, 0, sizeof *env);
    (void)wpi_init_env(env); // always 0
    // The module's can-modify setting is cleared once an environment exists.
    wpi_mdl_set_can_modify(0);
    *out = env;
    return WSQL_SUCCESS;
}

int16_t wpi_free_env_inner(dhenv handle)
{
    wpi_env *env = wpi_enter_handle<wpi_env>(handle, WSQL_HANDLE_ENV);
    if (env == nullptr) {
        return WSQL_INVALID_HANDLE;
    }
    // Live connections keep the environment in place and give a function-sequence error. Idle
    // pooled ones are released below, which leaves the count at 0.
    if (env->cons.count != 0) {
        wpi_env_add_err(env, WPI_ERR_FUNCTION_SEQUENCE);
        return WSQL_ERROR;
    }
    while (env->free_cons.first != nullptr) {
        wpi_con *con = env->free_cons.first;
        env->free_cons.first = con->free_next;
        env->free_cons.count--;
        wpi_deinit_con(con);
        di_free(&wpi_mem_mgmt, con);
    }
    env->free_cons.last = nullptr;
    wpi_deinit_env(env);
    di_free(&wpi_mem_mgmt, env);
    return WSQL_SUCCESS;
}

WV_EXPORT int16_t wpi_alloc_env(dhenv *env)
{
    // The traced entry records the out address as an environment handle before the inner call
    // fills it.
    return wpi_entry<void, WPI_TRACED>("wpi_alloc_env", nullptr,
                                       wpi_args(wpi_arg::out_addr{WSQL_HANDLE_ENV, env}),
                                       [&] { return wpi_alloc_env_inner(env); });
}

WV_EXPORT int16_t wpi_free_env(dhenv env)
{
    return wpi_call_free("wpi_free_env", WSQL_HANDLE_ENV, env,
                         [&] { return wpi_free_env_inner(env); });
}
