// Connection handles: the record's start and end, allocation and release,
// the exported calls.
#include <string.h>
#include <strings.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/handles.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_msg.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_pub.h"

namespace
{

// Date, timestamp, time, timestamp and time with time zone.
const char *const kDefaultDtfmt[5] = {
    "DD-MON-YY",
    "DD-MON-YY HH12.MI.SS.FF AM",
    "HH12.MI.SS.FF AM",
    "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    "HH12.MI.SS.FF AM TZH:TZM",
};
// Each size counts the terminating NUL, so "DD-MON-YY" gives 10 and the memcpy in wpi_init_con
// copies the terminator along with the text.
const size_t kDefaultDtfmtSize[5] = {
    sizeof "DD-MON-YY",
    sizeof "DD-MON-YY HH12.MI.SS.FF AM",
    sizeof "HH12.MI.SS.FF AM",
    sizeof "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    sizeof "HH12.MI.SS.FF AM TZH:TZM",
};

void *con_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

} // namespace

// The mutex is created first because the diagnostics record takes it as its lock at once. The
// handle magic is stamped only after every other step succeeds, so a record whose session set-up
// fails is returned as -1 without ever carrying it, with its diagnostics and mutex already
// released.
int32_t wpi_init_con(wpi_con *con, wpi_env *env)
{
    di_create_mutex(&wpi_mem_mgmt, &con->mutex, __FILE__, __LINE__);
    con->env = env;
    con->language = env->language;
    con->local_code = env->local_code;
    wpi_init_diag(&con->diag, WSQL_HANDLE_DBC, con);
    wpi_diag_set_lock(&con->diag, &con->mutex);
    con->logged_in = 0;
    con->osauth_type = 0;
    con->svr = nullptr;
    con->svr_selector = 0;
    con->cnvt_info = {env->local_code, 0, env->language, env->language, 0, 0};
    con->rw_active = 0;
    con->primary_share = 25;
    con->primary_trx = 0;
    con->standby_trx = 0;
    con->svr_mode = 0;
    con->svr_state = 0;
    con->unix_socket = 0;
    // The list links start cleared; wpi_alloc_con_inner links the record into its environment only
    // after the server block is in place.
    con->prev = con->next = con->free_prev = con->free_next = nullptr;
    con->dtfmt_default = 1;
    for (int i = 0; i < 5; ++i) {
        memcpy(con->dtfmt[i], kDefaultDtfmt[i], kDefaultDtfmtSize[i]);
    }
    const char *app = wpi_mdl_get_app_name();
    // The name is cut to at most WPI_APP_NAME_SIZE - 1 bytes and then terminated. With a size of
    // 64, a 100-byte name keeps 63 bytes and a NUL at index 63.
    size_t n = strnlen(app, WPI_APP_NAME_SIZE - 1);
    memcpy(con->app_name, app, n);
    con->app_name[n] = '\0';
    con->fnum2char_mode = wpi_mdl_get_fnum2char_mode();
    wpi_con_init_children(con);
    if (wpi_init_con_session(con) != 0) {
        wpi_deinit_diag(&con->diag);
        di_free_mutex(&wpi_mem_mgmt, &con->mutex);
        return -1;
    }
    hhead_set_magic(con, WSQL_HANDLE_DBC);
    return 0;
}

void wpi_deinit_con(wpi_con *con)
{
    // Statements give their message buffers back before the buffers go. A
    // connection whose application freed its children has none to walk, and
    // no other thread reaches it now to add one.
    if (wpi_con_has_children(con))
        wpi_con_free_children(con, 1);
    // Frees both server blocks (secrets wiped), the buffers and the formats.
    wpi_deinit_con_session(con);
    // Diagnostics are torn down before the mutex is freed because they hold that mutex as their
    // lock. hhead_bzero comes after them and before the free.
    wpi_deinit_diag(&con->diag);
    hhead_bzero(con);
    di_free_mutex(&wpi_mem_mgmt, &con->mutex);
}

// Returns 1 if the default flag is no longer 1 or any of the five formats differs from its
// default. The comparison ignores case, so a format rewritten only in lower case, such as
// "dd-mon-yy", still counts as unmodified.
uint8_t wpi_con_dtfmt_modified(const wpi_con *con)
{
    if (con->dtfmt_default != 1) {
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        if (strcasecmp(con->dtfmt[i], kDefaultDtfmt[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

// These checks fail the build if the kind the template reports for each object handle type drifts
// from its enumerator.
static_assert(wpi_hdl_kind<wpi_obj>() == WPI_HANDLE_OBJ);
static_assert(wpi_hdl_kind<wpi_objdesc>() == WPI_HANDLE_OBJDESC);
static_assert(wpi_hdl_kind<wpi_bfile>() == WPI_HANDLE_BFILE);

// The steps run in this order: check the environment handle, check the output pointer, clear *out
// so a failure leaves it null, then init, then the server block, and only then link the record
// into the environment. A failure at any step therefore leaves nothing in the list.
int16_t wpi_alloc_con_inner(dhenv handle, dhcon *out)
{
    wpi_env *env = wpi_enter_handle<wpi_env>(handle, WSQL_HANDLE_ENV);
    if (env == nullptr) {
        return WSQL_INVALID_HANDLE;
    }
    if (out == nullptr) {
        wpi_env_add_err(env, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    *out = nullptr;
    auto *con = static_cast<wpi_con *>(con_alloc(sizeof(wpi_con)));
    if (con == nullptr) {
        wpi_env_add_err(env, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // Every field is set by its initialisation: a connection record is large
    // and is made often.
    int32_t r = wpi_init_con(con, env);
    // Results 0 and 1 both pass, since only bit 0 is masked off. Any other result, such as -1 from
    // a failed session set-up, frees the raw record and is returned as the call's result.
    if ((r & ~1) != 0) {
        di_free(&wpi_mem_mgmt, con);
        return static_cast<int16_t>(r);
    }
    con->svr = wpi_alloc_con_svr_info();
    if (con->svr == nullptr) {
        // The new connection goes with the failure instead of leaking.
        wpi_deinit_con(con);
        di_free(&wpi_mem_mgmt, con);
        wpi_env_add_err(env, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    wpi_init_key_info(&con->svr->key);

    // The record is appended at the tail under the environment mutex. Into an empty list it
    // becomes both first and last, and count goes from 0 to 1.
    os_mutex2_enter(&env->mutex);
    con->prev = env->cons.last;
    con->next = nullptr;
    if (env->cons.last != nullptr) {
        env->cons.last->next = con;
    } else {
        env->cons.first = con;
    }
    env->cons.last = con;
    env->cons.count++;
    os_mutex2_exit(&env->mutex);
    *out = con;
    return WSQL_SUCCESS;
}

// A connection still logged in is refused and left linked. Otherwise it is unlinked under the
// environment mutex before deinit and free, so no walker of the list can meet a half-destroyed
// record.
int16_t wpi_free_con_inner(dhcon handle)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(handle, WSQL_HANDLE_DBC);
    if (con == nullptr) {
        return WSQL_INVALID_HANDLE;
    }
    if (con->logged_in == 1) {
        wpi_con_add_err(con, WPI_ERR_CONNECTION_IN_USE);
        return WSQL_ERROR;
    }
    wpi_env *env = con->env;
    os_mutex2_enter(&env->mutex);
    (con->prev != nullptr ? con->prev->next : env->cons.first) = con->next;
    (con->next != nullptr ? con->next->prev : env->cons.last) = con->prev;
    // Each conditional picks either the neighbour's link or the list's head or tail. Removing the
    // only record sets both first and last to its null neighbours.
    env->cons.count--;
    os_mutex2_exit(&env->mutex);
    wpi_deinit_con(con);
    di_free(&wpi_mem_mgmt, con);
    return WSQL_SUCCESS;
}

WV_EXPORT int16_t wpi_alloc_con(dhenv env, dhcon *con)
{
    // The inner work runs as a lambda handed to wpi_call_alloc, together with the exported name
    // and both handle kinds.
    return wpi_call_alloc("wpi_alloc_con", WSQL_HANDLE_ENV, env, WSQL_HANDLE_DBC, con,
                          [&] { return wpi_alloc_con_inner(env, con); });
}

WV_EXPORT int16_t wpi_free_con(dhcon con)
{
    return wpi_call_free("wpi_free_con", WSQL_HANDLE_DBC, con,
                         [&] { return wpi_free_con_inner(con); });
}
