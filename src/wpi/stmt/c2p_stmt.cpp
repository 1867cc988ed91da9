// The statement side of the constants-to-parameters rewrite, the client-side
// marker count and the quote replacement: each reads the statement's and
// its connection's settings into the statement's c2p_info and leaves the
// text work to c2p.cpp.
#include "wpi/stmt/c2p_stmt.h"

#include <string.h>

#include "base/codec.h"
#include "wpi/stmt/c2p.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"

namespace
{

// Sends buf and reads the execute reply, again while the retry rule allows.
int32_t send_and_read(wpi_stmt *stmt, msgbuf *buf)
{
    int32_t count = 0;
    for (;;) {
        int32_t rc = wpi_msg(stmt->con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
        int32_t r = wpi_resp_exec(stmt, buf);
        if (r == 0 || r == 1 || !wpi_can_exec_retry(stmt, &count))
            return r;
    }
}

struct name_sink {
    wpi_stmt *stmt;
};

// A named marker's name goes into its parameter record, cut to the record's
// name field only after the count has refused names over 128 bytes.
void store_name(void *arg, uint32_t number, const char *name, uint32_t len)
{
    auto *sink = static_cast<name_sink *>(arg);
    wpi_desc *ipd = &sink->stmt->ipd;
    if (number > ipd->count && wpi_set_desc_count(ipd, number) < 0)
        return;
    ipd_rec *r = wpi_ipd_rec(ipd, number);
    if (r == nullptr)
        return;
    size_t n = len < sizeof r->col.name - 1 ? len : sizeof r->col.name - 1;
    memcpy(r->col.name, name, n);
    r->col.name[n] = '\0';
}

} // namespace

c2p_settings wpi_stmt_c2p_settings(const wpi_stmt *stmt)
{
    const wpi_con *con = stmt->con;
    c2p_settings s{};
    s.local_code = stmt->local_code;
    s.svr_code = con->cnvt_info.svr_code;
    // Byte 34 of the login reply, kept per server: the server takes
    // backslash escapes in its string literals.
    s.escape = con->svr != nullptr && con->svr->key.c2p_value34 != 0 ? 1 : 0;
    s.fe = con->fe_mode == 1 ? 1 : 0;
    // The login reply carries no byte of its own for integers as decimals
    // (byte 54 is the session's switch), so integers keep their INT and
    // BIGINT forms.
    s.int_as_dec = 0;
    s.rebuild_mode = con->rebuild_mode;
    return s;
}

bool wpi_stmt_c2p_wanted(const wpi_stmt *stmt)
{
    return stmt->con->c2p_value54 != 0;
}

int32_t wpi_stmt_c2p(wpi_stmt *stmt, bool reset)
{
    c2p_settings s = wpi_stmt_c2p_settings(stmt);
    if (stmt->c2p == nullptr) {
        auto *c =
            static_cast<c2p_info *>(di_malloc(&wpi_mem_mgmt, sizeof(c2p_info), __FILE__, __LINE__));
        if (c == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        memset(c, 0, sizeof *c);
        wpi_init_c2p_info(c, s);
        stmt->c2p = c;
    } else if (reset) {
        wpi_reset_c2p_info(stmt->c2p, s);
    }
    return 0;
}

void wpi_stmt_free_c2p(wpi_stmt *stmt)
{
    if (stmt->c2p == nullptr)
        return;
    wpi_free_c2p_ptrs(stmt->c2p);
    di_free(&wpi_mem_mgmt, stmt->c2p);
    stmt->c2p = nullptr;
}

int32_t wpi_exec_c2p_opt(wpi_stmt *stmt, const char *sql)
{
    if (wpi_stmt_c2p(stmt, true) < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    c2p_info *c = stmt->c2p;
    uint16_t g = wpi_gen_c2p_sql(c, sql);
    if (g != kC2pDone) {
        if (c->fe && g == kC2pFailed)
            wpi_stmt_add_err(stmt, WPI_ERR_LEXICAL);
        return g;
    }
    if (c->fe)
        return 0; // the prepare binds the values as encrypted parameters
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The one row is the rewrite's own: a failing row is never to be left
    // out of it.
    const uint8_t ignore = stmt->batch.ignore_errs;
    stmt->batch.ignore_errs = 0;
    int32_t r = wpi_req_exec_c2p(stmt, buf);
    if (r == 0)
        r = send_and_read(stmt, buf);
    stmt->batch.ignore_errs = ignore;
    wpi_release_con_msgbuf(con, buf);
    return r;
}

bool wpi_c2p_several_stmts(const wpi_stmt *stmt)
{
    // The rewritten text keeps every ";" that separates statements; one at
    // the very end (blanks after it) leaves a single statement.
    const c2p_info *c = stmt->c2p;
    if (c == nullptr || c->sql == nullptr)
        return false;
    const char *semi = nullptr;
    for (const char *p = c->sql; *p != '\0'; p++) {
        if (*p == ';')
            semi = p;
        else if (semi != nullptr && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return true;
    }
    return false;
}

int32_t wpi_get_param_nums_opt(wpi_stmt *stmt, const char *sql)
{
    if (sql == nullptr)
        return WPI_ERR_INVALID_PARAMETER;
    c2p_settings s = wpi_stmt_c2p_settings(stmt);
    uint32_t count = 0;
    int32_t kind = 0;
    name_sink sink{stmt};
    int32_t r = wpi_count_params(sql, s.escape, s.local_code, &count, &kind, store_name, &sink);
    if (r < 0)
        return r;
    stmt->diag.func_code = static_cast<uint16_t>(kind);
    if (stmt->c2p != nullptr)
        stmt->c2p->n_vals = count;
    if (count > stmt->ipd.count && wpi_set_desc_count(&stmt->ipd, count) < 0)
        return WPI_ERR_OUT_OF_MEMORY;
    return 70000;
}

int32_t wpi_get_param_nums_by_parse(wpi_stmt *stmt, const char *sql)
{
    if (strpbrk(sql, "?:") == nullptr)
        return 0;
    if (wpi_stmt_c2p(stmt, true) < 0)
        return WPI_ERR_OUT_OF_MEMORY;
    wpi_reset_desc(&stmt->ipd);
    int32_t r = wpi_get_param_nums_opt(stmt, sql);
    if (r < 0) {
        wpi_reset_desc(&stmt->ipd);
        return r;
    }
    // Counted on the client: each record stands for a parameter and knows
    // its name; its type is the server's, asked for before the execute.
    for (uint32_t i = 1; i <= stmt->ipd.count; i++) {
        ipd_rec *rec = wpi_ipd_rec(&stmt->ipd, i);
        if (rec != nullptr)
            rec->described = 1;
    }
    return r;
}

int32_t wpi_sql_quote_replace(wpi_stmt *stmt, const char *sql)
{
    if (wpi_stmt_c2p(stmt, false) < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    c2p_info *c = stmt->c2p;
    char *out = nullptr;
    int32_t r = wpi_quote_replace_text(sql, c->escape, stmt->local_code, &out);
    if (r < 0) {
        wpi_stmt_add_err(stmt, r);
        return -1;
    }
    size_t n = strlen(out);
    if (c->sql_cap < n + 1) {
        auto *grown = static_cast<char *>(
            di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n + 1), __FILE__, __LINE__));
        if (grown == nullptr) {
            di_free(&wpi_mem_mgmt, out);
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (c->sql != nullptr)
            di_free(&wpi_mem_mgmt, c->sql);
        c->sql = grown;
        c->sql_cap = static_cast<uint32_t>(n + 1);
    }
    memcpy(c->sql, out, n + 1);
    c->sql_len = static_cast<uint32_t>(n);
    di_free(&wpi_mem_mgmt, out);
    return 0;
}
