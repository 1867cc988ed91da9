// What spans every kind of handle: the connection's children at logout and
// release, the transaction end over a connection or an environment, and the
// allocation and release by kind.
#include "wpi/wire/conn_int.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/handles.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wv/wpi_obj.h"
#include "wv/wpi.h"

// ---- The connection's children at logout and release ----------------------------------------

void wpi_con_init_children(wpi_con *con)
{
    wpi_list_init(&con->stmts);
    wpi_list_init(&con->stmt_pool);
    wpi_list_init(&con->descs);
    wpi_list_init(&con->lobs);
    wpi_list_init(&con->bfiles);
    wpi_list_init(&con->objs);
    wpi_list_init(&con->objdescs);
    con->pool_pending = 0;
    con->stmt_pool_on = 1;
    con->quote_replace = 0;
    con->cursor_rollback = 2;
    con->space_trunc = 1;
    con->tcname_lower = 0;
    con->own_svc_dir[0] = '\0';
}

bool wpi_con_has_children(const wpi_con *con)
{
    return con->stmts.first != nullptr || con->stmt_pool.first != nullptr ||
           con->descs.first != nullptr || con->lobs.first != nullptr ||
           con->bfiles.first != nullptr || con->objs.first != nullptr ||
           con->objdescs.first != nullptr;
}

void wpi_con_free_children(wpi_con *con, int32_t free_stmts)
{
    // Statements first: they give explicit descriptors back before those go.
    wpi_stmt *s = con->stmts.first;
    while (s != nullptr) {
        wpi_stmt *next = s->next;
        wpi_clear_stmt_rt_info(s);
        if (free_stmts == 1) {
            os_mutex2_enter(&con->mutex);
            wpi_list_remove(&con->stmts, s);
            os_mutex2_exit(&con->mutex);
            wpi_free_stmt_low(s);
        }
        s = next;
    }
    os_mutex2_enter(&con->mutex);
    while (con->stmt_pool.first != nullptr) {
        wpi_stmt *p = con->stmt_pool.first;
        wpi_list_remove(&con->stmt_pool, p);
        wpi_clear_stmt_rt_info(p);
        wpi_free_stmt_low(p);
    }
    os_mutex2_exit(&con->mutex);
    // Objects before the object descriptors they are bound to.
    wpi_con_free_objs(con);
    while (con->descs.first != nullptr)
        wpi_release_desc_u(con->descs.first);
    while (con->lobs.first != nullptr) {
        wpi_lob *l = con->lobs.first;
        os_mutex2_enter(&con->mutex);
        wpi_list_remove(&con->lobs, l);
        os_mutex2_exit(&con->mutex);
        wpi_free_lob_locator_low(l);
    }
    while (con->bfiles.first != nullptr) {
        wpi_bfile *b = con->bfiles.first;
        os_mutex2_enter(&con->mutex);
        wpi_list_remove(&con->bfiles, b);
        os_mutex2_exit(&con->mutex);
        wpi_free_bfile_low(b);
    }
}

// ---- Transaction end --------------------------------------------------------------------------

int16_t wpi_end_tran_inner(int16_t kind, dhandle handle, int16_t type)
{
    if (handle == nullptr || (kind != WSQL_HANDLE_ENV && kind != WSQL_HANDLE_DBC) ||
        hhead_magic_valid(handle, kind) == 0)
        return WSQL_INVALID_HANDLE;
    if (kind == WSQL_HANDLE_DBC) {
        auto *con = static_cast<wpi_con *>(handle);
        if (type == WSQL_COMMIT)
            return wpi_commit(con);
        if (type == WSQL_ROLLBACK)
            return wpi_rollback(con);
        wpi_diag_clear(&con->diag);
        wpi_con_add_err(con, WPI_ERR_INVALID_OPERATION);
        return WSQL_ERROR;
    }
    auto *env = static_cast<wpi_env *>(handle);
    // Like every other call, this one reports only its own outcome: a record
    // left from an earlier call would read as this one's.
    wpi_diag_clear(&env->diag);
    if (type != WSQL_COMMIT && type != WSQL_ROLLBACK) {
        wpi_env_add_err(env, WPI_ERR_INVALID_OPERATION);
        return WSQL_ERROR;
    }
    int32_t failures = 0;
    int32_t n = 0;
    int16_t last = WSQL_SUCCESS;
    os_mutex2_enter(&env->mutex);
    for (wpi_con *c = env->cons.first; c != nullptr; c = c->next) {
        last = type == WSQL_COMMIT ? wpi_commit(c) : wpi_rollback(c);
        if (last != WSQL_SUCCESS && last != WSQL_SUCCESS_WITH_INFO)
            failures++;
        n++;
    }
    os_mutex2_exit(&env->mutex);
    // Any connection that could not end its transaction makes the outcome
    // unknown; so does an environment without connections. Some failures
    // among successes are an error too, not a warning: an application that
    // takes success with information as done would count as committed the
    // work of a connection whose commit failed.
    if (failures > 0 || n == 0) {
        wpi_env_add_err(env, WPI_ERR_TRX_STATE_UNKNOWN);
        return WSQL_ERROR;
    }
    return last;
}

// ---- Exported calls -------------------------------------------------------------------------

WV_EXPORT int16_t wpi_alloc_handle(int16_t kind, dhandle parent, dhandle *out)
{
    return wpi_entry<void, WPI_TRACED>("wpi_alloc_handle", nullptr,
                                       wpi_args(wpi_arg::named(kind, wpi_trc_get_hndl_type),
                                                wpi_arg::hdl{0, parent}, wpi_arg::out_addr{0, out}),
                                       [&]() -> int16_t {
                                           switch (kind) {
                                           case WSQL_HANDLE_ENV:
                                               return parent == nullptr ? wpi_alloc_env(out)
                                                                        : WSQL_INVALID_HANDLE;
                                           case WSQL_HANDLE_DBC:
                                               return wpi_alloc_con(parent, out);
                                           case WSQL_HANDLE_STMT:
                                               return wpi_alloc_stmt(parent, out);
                                           case WSQL_HANDLE_DESC:
                                               return wpi_alloc_desc(parent, out);
                                           case WSQL_HANDLE_LOB_LOCATOR:
                                               return wpi_alloc_lob_locator(parent, out);
                                           case WPI_HANDLE_BFILE:
                                               return wpi_alloc_bfile(parent, out);
                                           case WPI_HANDLE_OBJ:
                                               return wpi_alloc_obj(parent, out);
                                           default:
                                               return WSQL_INVALID_HANDLE;
                                           }
                                       });
}

WV_EXPORT int16_t wpi_free_handle(int16_t kind, dhandle handle)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_free_handle", nullptr,
        wpi_args(wpi_arg::named(kind, wpi_trc_get_hndl_type), wpi_arg::hdl{0, handle}),
        [&]() -> int16_t {
            switch (kind) {
            case WSQL_HANDLE_ENV:
                return wpi_free_env(handle);
            case WSQL_HANDLE_DBC:
                return wpi_free_con(handle);
            case WSQL_HANDLE_STMT:
                return wpi_free_stmt(handle);
            case WSQL_HANDLE_DESC:
                return wpi_free_desc(handle);
            case WSQL_HANDLE_LOB_LOCATOR:
                return wpi_free_lob_locator(handle);
            case WPI_HANDLE_BFILE:
                return wpi_free_bfile(handle);
            case WPI_HANDLE_OBJ:
                return wpi_free_obj(handle);
            default:
                return WSQL_INVALID_HANDLE;
            }
        });
}

WV_EXPORT int16_t wpi_end_tran(int16_t kind, dhandle handle, int16_t type)
{
    // The handle is of the kind the call names: the inner call checks it.
    return wpi_entry<void, WPI_TRACED>("wpi_end_tran", nullptr,
                                       wpi_args(wpi_arg::named(kind, wpi_trc_get_hndl_type),
                                                wpi_arg::hdl{0, handle},
                                                wpi_arg::named(type, wpi_trc_get_type)),
                                       [&] { return wpi_end_tran_inner(kind, handle, type); });
}
