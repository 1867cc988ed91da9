// What the login's two halves share: the session attempts and server switch
// below, the login call and its settings query above.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/wire/round_trip.h"

namespace login_shared
{

inline bool rw_ipc_only(const wpi_con *con)
{
    return con->rw_separate == 1 || con->rw_separate == 4;
}

inline void copy_text(char *dst, size_t cap, const char *src)
{
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

inline int32_t fail(wpi_con *con, int32_t code)
{
    wpi_con_add_err(con, code);
    return -1;
}

// One exchange of a request the builder made: 0 and the reader's result, or
// -1 with a record.
template <class Build, class Read>
int32_t session_exchange(wpi_con *con, int32_t standby, Build build, Read read)
{
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    int32_t r = build(buf);
    if (r == 0) {
        int32_t rc = wpi_msg_without_switch(con, buf, standby);
        if (rc < 0) {
            wpi_con_add_err(con, rc);
            r = -1;
        } else {
            r = read(buf);
        }
    }
    wpi_msgbuf_wipe(buf);
    wpi_release_con_msgbuf(con, buf);
    return r;
}

inline void add_text_rec(wpi_con *con, int32_t code, const char *text)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->language, con->local_code);
}

} // namespace login_shared
