// Fuzz target of the result-set cache's replies: the table time-stamp reply
// (command 71), checked as the round trip checks it and read by its
// reader; and a query's execute reply with its table trailer read on a
// connection that caches results, after which the same text is answered
// from the entry the reply made (the cursor filled from the cached copy).
// Input: a byte of context (bit 0: 0 the command-71 reply, 1 the execute
// reply; bits 1-2 the protocol level 8, 9, 12 or 18), then the reply
// (header included).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi_reply_fuzz.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_mem_track.h"

namespace
{

const uint16_t kLevels[] = {8, 9, 12, 18};

void table_ts(msgbuf *buf, const wpi_con *con)
{
    const int32_t v = wpi_msg_validate(CMD_TABLE_TS, buf, con);
    FUZZ_CHECK(v == 70000 || v == WPI_ERR_INVALID_MSG, "validate %d", v);
    uint16_t n = 0;
    int64_t stamps[WPI_RS_MAX_TABLES];
    const int32_t r = wpi_resp_table_ts(buf, &n, stamps, WPI_RS_MAX_TABLES);
    const int32_t rc = static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
    // What the check passed the reader reads whole.
    if (v == 70000)
        FUZZ_CHECK(r == 70000 || (rc < 0 && r == rc), "reader %d after the check", r);
    FUZZ_CHECK(r == 70000 || r == WPI_ERR_INVALID_MSG || r == rc, "reader %d", r);
}

void exec_and_hit(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    const int32_t v = wpi_msg_validate(CMD_EXECUTE2, buf, con);
    FUZZ_CHECK(v == 70000 || v == WPI_ERR_INVALID_MSG, "validate %d", v);
    int32_t balance = 0;
    const int32_t r = wpi_resp_exec_low(stmt, buf, &balance);
    FUZZ_CHECK(r == 0 || r == 1 || r == 100 || r == -1, "reader %d", r);
    stmt_reset_for_close_cursor(stmt);
    int32_t result = 0;
    if (wpi_rs_exec_from_cache(stmt, 0, &result))
        FUZZ_CHECK(result == 0 || result == 1 || result == -1, "fill %d", result);
    stmt_reset_for_close_cursor(stmt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One process-wide cache of 1 MB that never asks the server again; its
    // entries (one text, no parameters) replace each other.
    static bool ready =
        (wpi_init() == 70000 || true) && (wpi_mdl_set_enable_rs_cache(nullptr, 1, 1, 0, 1), true);
    (void)ready;
    if (size < 1 || size - 1 > (1u << 20))
        return 0;
    FuzzStmt fs;
    if (!fuzz_stmt_open(&fs, kLevels[(data[0] >> 1) & 3]))
        return 0;
    wpi_con *con = fs.con;
    wpi_stmt *stmt = fs.stmt;
    (void)wpi_stmt_cache_sql(stmt, "SELECT A FROM T");

    const std::unique_ptr<msgbuf> buf = fuzz_msgbuf(stmt);
    const uint32_t len = static_cast<uint32_t>(size - 1);
    const std::unique_ptr<uint8_t[]> reply = fuzz_reply(buf.get(), data + 1, len);
    if (len >= MSG_HDR_LEN) {
        if ((data[0] & 1) == 0)
            table_ts(buf.get(), con);
        else
            exec_and_hit(con, stmt, buf.get());
    }
    buf->reply = nullptr;
    buf->reply_len = 0;
    msgbuf_free_tail(buf.get());
    fuzz_stmt_close(&fs);
    return 0;
}
