// What the reply fuzz targets share: a connection with its server block and
// one statement, set up as far as the reply readers look, and the reply
// copied into a heap block of its own size, so that a read past reply_len
// is seen by the sanitizer.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "wpi/wire/conn_int.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_mem_track.h"

struct FuzzStmt {
    wpi_con *con = nullptr;
    con_svr_info *blk = nullptr;
    wpi_stmt *stmt = nullptr;
};

// A connection of protocol level `level` and a statement on it; false
// (nothing held) when memory ran out. Undone by fuzz_stmt_close.
inline bool fuzz_stmt_open(FuzzStmt *f, uint16_t level)
{
    f->con = static_cast<wpi_con *>(calloc(1, sizeof(wpi_con)));
    f->blk = static_cast<con_svr_info *>(calloc(1, sizeof(con_svr_info)));
    f->stmt = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
    if (f->con == nullptr || f->blk == nullptr || f->stmt == nullptr) {
        free(f->con);
        free(f->blk);
        free(f->stmt);
        return false;
    }
    wpi_con *con = f->con;
    di_create_mutex(&wpi_mem_mgmt, &con->mutex, __FILE__, __LINE__);
    con->svr = f->blk;
    con->language = 1;
    con->local_code = 1;
    con->msg_chk = 1;
    con->msg_version = level;
    for (wpi_dtfmt &d : con->dtfmt_c)
        wpi_init_dtfmt(&d);
    con->num_chars[0] = '.';
    wpi_init_stmt(con, f->stmt);
    return true;
}

inline void fuzz_stmt_close(FuzzStmt *f)
{
    wpi_clear_stmt_rt_info(f->stmt);
    free(f->stmt);
    for (wpi_dtfmt &d : f->con->dtfmt_c)
        wpi_deinit_dtfmt(&d);
    di_free_mutex(&wpi_mem_mgmt, &f->con->mutex);
    free(f->blk);
    free(f->con);
}

// A message buffer for replies to stmt (none: no statement's), reading
// from the first server.
inline std::unique_ptr<msgbuf> fuzz_msgbuf(wpi_stmt *stmt)
{
    std::unique_ptr<msgbuf> buf(new msgbuf);
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    msgbuf_reset(buf.get());
    if (stmt != nullptr)
        msgbuf_set_stmt(buf.get(), stmt);
    buf->svr_sel = 0;
    return buf;
}

// The reply of len bytes put into buf; the block stays while the result
// lives.
inline std::unique_ptr<uint8_t[]> fuzz_reply(msgbuf *buf, const uint8_t *data, uint32_t len)
{
    std::unique_ptr<uint8_t[]> reply(new uint8_t[len > 0 ? len : 1]);
    memcpy(reply.get(), data, len);
    buf->reply = reply.get();
    buf->reply_len = len;
    return reply;
}
