// Reading connection attributes: the session values the login filled.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/con_ops.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "pub/utl/utl_build.h"

namespace
{

// The warning code added when a text attribute is cut. The version is the lowest a server may run
// for the liveness attribute 1209, and it applies to the standby as well.
constexpr int32_t kWarnTruncate = 70004;
constexpr uint32_t kMinAliveVersion = 0x070105C7; // 7.1.5.199, one byte per part

// Describes where one attribute value goes. cap is in bytes and is checked only by the text
// writers. len becomes the byte count the caller receives through its length pointer.
struct Out {
    wpi_con *con;
    void *buf;
    int32_t cap;
    int32_t len = 0;
};

// The numeric writers copy raw bytes in host order and set len to the width. They never check cap,
// so the caller's buffer must hold the value.
int32_t put_i32(Out &o, int32_t v)
{
    memcpy(o.buf, &v, sizeof v);
    o.len = sizeof v;
    return 0;
}

int32_t put_i64(Out &o, int64_t v)
{
    memcpy(o.buf, &v, sizeof v);
    o.len = sizeof v;
    return 0;
}

int32_t put_i16(Out &o, int16_t v)
{
    memcpy(o.buf, &v, sizeof v);
    o.len = sizeof v;
    return 0;
}

// len is the full source length even when the text is cut. For example, cap 4 with "abcdef" stores
// "abc" plus a terminator, sets len to 6, adds the warning, and returns 1.
int32_t put_text(Out &o, const char *t)
{
    if (o.cap <= 0) {
        wpi_con_add_err(o.con, WPI_ERR_INVALID_DATA_BUFFER);
        return -1;
    }
    size_t n = strlen(t);
    o.len = static_cast<int32_t>(n);
    auto *dst = static_cast<char *>(o.buf);
    if (n < static_cast<size_t>(o.cap)) {
        memcpy(dst, t, n + 1);
        return 0;
    }
    memcpy(dst, t, static_cast<size_t>(o.cap) - 1);
    dst[o.cap - 1] = '\0';
    wpi_con_add_err(o.con, kWarnTruncate);
    return 1;
}

// These attributes read values the login fills in. Before login they fail with WPI_ERR_NOT_OPENED,
// while all other numbers stay readable.
bool needs_login(int32_t attr)
{
    switch (attr) {
    case 109:
    case 12351:
    case 12352:
    case 12353:
    case 12354:
    case 12355:
    case 12356:
    case 12400:
    case 12404:
    case 12408:
    case 12409:
    case 12414:
    case 12416:
    case 12417:
    case 12418:
    case 12419:
    case 12420:
    case 13001:
        return true;
    default:
        return false;
    }
}

// Returns 0 on success, 1 when a text was truncated, and -1 after adding an error record.
int32_t get_attr(Out &o, int32_t attr)
{
    wpi_con *con = o.con;
    if (needs_login(attr) && con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return -1;
    }
    // con->svr was checked for null by the caller before this reference is taken.
    const wpi_key_info &k = con->svr->key;
    switch (attr) {
    case 0:
        return put_i64(o, con->query_timeout);
    case 1:
        // INT64_MAX stored means no row limit, and it is reported as 0.
        return put_i64(o, con->max_rows == INT64_MAX ? 0 : con->max_rows);
    case 4:
    case 104:
    case 105:
    case 112:
        // These known numbers answer not-implemented rather than invalid-attribute.
        wpi_con_add_err(con, WPI_ERR_NOT_IMPLEMENTED);
        return -1;
    case 101:
        return put_i32(o, k.access_mode);
    case 102:
        return put_i32(o, con->autocommit);
    case 103:
        return put_i32(o, con->login_timeout);
    case 108:
        return put_i32(o, k.isolation);
    case 109:
        return put_text(o, k.catalog);
    case 1209: {
        // Reports 1 for a dead connection. Without login and connection it answers 1 without
        // probing. Otherwise, if the server or its standby is below the minimum version, it
        // refuses. Any other case sends a liveness round trip and reports 0 if that succeeds.
        int32_t dead = 1;
        if (con->logged_in == 1 && con->connected == 1) {
            bool old = k.svr_version_num < kMinAliveVersion ||
                       (con->standby_svr != nullptr &&
                        con->standby_svr->key.svr_version_num < kMinAliveVersion);
            if (old) {
                wpi_con_add_err(con, WPI_ERR_NOT_IMPLEMENTED);
                return -1;
            }
            dead = wpi_con_is_active_inner(con) == 1 ? 0 : 1;
        }
        return put_i32(o, dead);
    }
    case 113:
        return put_i32(o, con->con_timeout);
    case 10001:
        return put_i32(o, 1);
    case 12345:
        return put_i32(o, con->cnvt_info.local_code);
    case 12346:
        return put_i32(o, con->cnvt_info.lang_id);
    case 12348:
        return put_i16(o, con->time_zone);
    case 12357:
        return put_text(o, con->app_name);
    case 12358:
        return put_i32(o, k.compress != 0 ? 1 : 0);
    case 12359:
        return put_i32(o, con->stmt_pool_on);
    case 12401:
        return put_text(o, k.ssl_path);
    case 12403:
        return put_i32(o, k.mpp_login);
    case 12405:
        return put_text(o, k.ukey_name);
    case 12407:
        return put_text(o, utl_build_description());
    case 12410:
        return put_i32(o, con->cursor_rollback);
    case 12411:
        return put_i32(o, con->udp_switch);
    case 12412:
        return put_i32(o, con->osauth_type);
    case 12413:
        return put_i32(o, con->inet_type);
    case 12415:
        return put_text(o, con->login_cert);
    case 12422:
        return put_i32(o, con->space_trunc);
    case 12424:
        return put_i32(o, con->compatible_mode);
    case 12425:
        return put_i32(o, con->tcname_lower);
    case 12426:
        return put_text(o, con->shake_crypto);
    case 12427:
        return put_i32(o, con->quote_replace);
    case 12428:
        return put_i32(o, con->fe_mode);
    case 12431:
        return put_text(o, con->own_svc_dir);
    case 12349:
        return put_i32(o, con->cnvt_info.svr_code);
    case 12350:
        // The port is narrowed to 16 bits.
        return put_i16(o, static_cast<int16_t>(k.port));
    case 12351:
        return put_i32(o, k.case_sensitive);
    case 12352:
        return put_text(o, k.user);
    case 12353:
        return put_i32(o, k.max_row_size);
    case 12354:
        return put_text(o, k.schema);
    case 12355:
        return put_text(o, k.instance_name);
    case 12356:
        return put_text(o, k.server);
    case 12360:
        return put_i16(o, k.svr_mode);
    case 12400:
        return put_text(o, k.svr_version);
    case 12404:
        // This is 1 only when autocommit is off and the transaction is not marked clean.
        return put_i32(o, con->autocommit == 0 && con->trx_clean == 0 ? 1 : 0);
    case 12408:
        return put_i32(o, con->rw_active);
    case 12409:
        return put_i32(o, con->rw_percent);
    case 12414:
        return put_i32(o, k.ddl_autocommit);
    case 12416:
        return put_text(o, k.last_login_ip);
    case 12417:
        return put_text(o, k.last_login_dt);
    case 12418:
        return put_i32(o, k.failed_attempts);
    case 12419:
        return put_i32(o, k.pwd_grace);
    case 12420:
        return put_i16(o, static_cast<int16_t>(k.pwd_life));
    case 12423:
        return put_i32(o, k.dtfmt_switch);
    case 12430: {
        // Two characters plus a terminator need a capacity of at least 3. len is forced to 2 even
        // if the first character ends the string early.
        if (o.cap <= 2) {
            wpi_con_add_err(con, WPI_ERR_BUFFER_SHORT);
            return -1;
        }
        char sep[3] = {con->num_chars[0], con->num_chars[1], '\0'};
        put_text(o, sep);
        o.len = 2;
        return 0;
    }
    case 12432:
        return put_i32(o, con->svr_compat_mode);
    case 13001:
        // A message version of 20 or above reports 1.
        return put_i32(o, con->msg_version >= 20 ? 1 : 0);
    default:
        // Secrets (12402, 12406) are never readable, nor are the
        // proxy-client option (12429) and unknown numbers.
        wpi_con_add_err(con, WPI_ERR_INVALID_ATTR);
        return -1;
    }
}

} // namespace

// Checks the buffer and server record, then maps get_attr's result: -1 to error, 1 to success with
// info. *length is written only on success and only when it is non-null.
WV_EXPORT int16_t wpi_get_con_attr(dhcon hcon, int32_t attr, void *buffer, int32_t buffer_len,
                                   int32_t *length)
{
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_get_con_attr", hcon,
        wpi_args(wpi_arg::named(attr, wpi_trc_get_con_attr), buffer, buffer_len, length),
        [&](wpi_con *con) -> int16_t {
            if (buffer == nullptr || con->svr == nullptr) {
                wpi_con_add_err(con, WPI_ERR_INVALID_DATA_BUFFER);
                return WSQL_ERROR;
            }
            Out o{con, buffer, buffer_len};
            int32_t r = get_attr(o, attr);
            if (r < 0)
                return WSQL_ERROR;
            if (length != nullptr)
                *length = o.len;
            return r == 1 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
        });
}
