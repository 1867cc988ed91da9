// The teardown of object descriptors, shared by the calls that free them
// one by one, the logout that frees a connection's, and the release of a
// statement whose descriptor fields handed some out.
#include "wpi/core/obj.h"
#include "wv/wpi_mem_track.h"

namespace
{

void release_sub(wpi_objdesc *s)
{
    hhead_bzero(s);
    wpi_deinit_diag(&s->diag);
    di_free_mutex(&wpi_mem_mgmt, &s->mutex);
    di_free(&wpi_mem_mgmt, s);
}

} // namespace

void wpi_deinit_obj_desc(wpi_objdesc *d)
{
    hhead_bzero(d);
    if (!d->type_not_owned && d->type != nullptr)
        wpi_free_type_desc(d->type);
    d->type = nullptr;
    os_mutex2_enter(&d->mutex);
    while (d->subs.first != nullptr) {
        wpi_objdesc *s = d->subs.first;
        wpi_list_remove(&d->subs, s);
        release_sub(s);
    }
    os_mutex2_exit(&d->mutex);
    di_free_mutex(&wpi_mem_mgmt, &d->mutex);
    wpi_deinit_diag(&d->diag);
}

bool wpi_obj_desc_in_use(wpi_objdesc *d)
{
    os_mutex2_enter(&d->mutex);
    bool busy = d->n_objs > 0;
    for (wpi_objdesc *s = d->subs.first; s != nullptr && !busy; s = s->next) {
        os_mutex2_enter(&s->mutex);
        busy = s->n_objs > 0;
        os_mutex2_exit(&s->mutex);
    }
    os_mutex2_exit(&d->mutex);
    return busy;
}

void wpi_free_stmt_objdescs(wpi_con *con, const void *stmt)
{
    // Taken out of the connection's list under its mutex, taken apart
    // after it: the teardown takes each descriptor's own mutex, which may
    // nest inside the connection's but is not held longer than needed.
    wpi_objdesc *doomed = nullptr;
    os_mutex2_enter(&con->mutex);
    for (wpi_objdesc *d = con->objdescs.first; d != nullptr;) {
        wpi_objdesc *next = d->next;
        if (d->stmt == stmt) {
            d->stmt = nullptr;
            // A descriptor an object is still bound to stays with the
            // connection: the object would otherwise point at freed memory.
            if (!wpi_obj_desc_in_use(d)) {
                wpi_list_remove(&con->objdescs, d);
                d->next = doomed;
                doomed = d;
            }
        }
        d = next;
    }
    os_mutex2_exit(&con->mutex);
    while (doomed != nullptr) {
        wpi_objdesc *next = doomed->next;
        wpi_deinit_obj_desc(doomed);
        di_free(&wpi_mem_mgmt, doomed);
        doomed = next;
    }
}
