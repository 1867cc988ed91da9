// Fuzz target of the statement replies: prepare, execute (also the answer
// to a prepare that executes) and fetch, each checked as the round trip
// checks it and then read by its reader, whatever the check said: both
// bound every read themselves.
// Input: a byte of context (bits 0-1 the request: prepare, prepare that
// executes, execute, fetch; bit 2 descriptor records carry labels; bits 3-4
// the protocol level 8, 9, 12 or 18), a byte with the number of output
// parameters (low two bits; bit 2 makes the reply the answer to a
// next-result request instead), then the reply (header included). Output
// values an execute reply kept are then read back with get output data.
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
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace
{

const uint16_t kLevels[] = {8, 9, 12, 18};
const int16_t kCmds[] = {CMD_PREPARE, CMD_PREPARE, CMD_EXECUTE2, CMD_FETCH};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = wpi_init() == 70000 || true;
    (void)ready;
    if (size < 2 || size - 2 > (1u << 20))
        return 0;
    FuzzStmt fs;
    if (!fuzz_stmt_open(&fs, kLevels[(data[0] >> 3) & 3]))
        return 0;
    wpi_con *con = fs.con;
    wpi_stmt *stmt = fs.stmt;
    stmt->svr_stmt_byte = (data[0] >> 2) & 1;
    const uint32_t outs = data[1] & 3;
    if (outs != 0 && wpi_set_desc_count(&stmt->ipd, outs) >= 0) {
        for (uint32_t i = 1; i <= outs; i++)
            wpi_ipd_rec(&stmt->ipd, i)->direction = 4;
    }

    const uint32_t mode = data[0] & 3;
    const std::unique_ptr<msgbuf> buf = fuzz_msgbuf(stmt);
    if (mode == 1)
        buf->send_inline[PREP_REQ_DIRECT] = 1;
    const uint32_t len = static_cast<uint32_t>(size - 2);
    const std::unique_ptr<uint8_t[]> reply = fuzz_reply(buf.get(), data + 2, len);

    const bool more = (data[1] & 4) != 0;
    int32_t v = wpi_msg_validate(more ? static_cast<int16_t>(CMD_MORE_RESULT) : kCmds[mode],
                                 buf.get(), con);
    FUZZ_CHECK(v == 70000 || v == WPI_ERR_INVALID_MSG, "validate %d", v);
    int32_t r = 0;
    switch (more ? 4 : mode) {
    case 4:
        r = wpi_resp_more_result(stmt, buf.get());
        break;
    case 0: {
        int32_t trx = 0;
        r = wpi_resp_prepare_low(stmt, buf.get(), &trx);
        break;
    }
    case 1:
    case 2: {
        int32_t balance = 0;
        r = wpi_resp_exec_low(stmt, buf.get(), &balance);
        break;
    }
    default: {
        // A fetch reads into the cursor a query opened; without one the
        // reader refuses.
        uint32_t rows = 0;
        r = wpi_resp_fetch(stmt, 0, buf.get(), &rows);
        break;
    }
    }
    FUZZ_CHECK(r == 0 || r == 1 || r == 100 || r == -1, "reader %d", r);
    if (v == 70000 && stmt->cursor_open == 1 && stmt->cursor != nullptr) {
        // The validator passed and the reader kept a result: a fetch on it
        // reads the same reply as a row block.
        uint32_t rows = 0;
        (void)wpi_resp_fetch(stmt, 0, buf.get(), &rows);
    }
    if (stmt->out_vals != nullptr) {
        // The kept output values read back piece by piece, as get output
        // data reads them from the section.
        hhead_set_magic(stmt, WSQL_HANDLE_STMT);
        // The conversion context reads the environment's compatibility code.
        wpi_env env{};
        con->env = &env;
        for (uint16_t p = 1; p <= outs; ++p) {
            for (int k = 0; k < 64; ++k) {
                char out[8];
                int64_t ind = 0, ret = 0;
                int16_t g = wpi_get_output_data(stmt, p, WSQL_C_NCHAR, out, sizeof out, &ind, &ret);
                FUZZ_CHECK(g == 0 || g == 1 || g == 100 || g == -1, "output data %d", g);
                FUZZ_CHECK(g != 1 || (ret >= 0 && ret < static_cast<int64_t>(sizeof out)),
                           "piece of %lld", static_cast<long long>(ret));
                if (g != 1)
                    break;
            }
        }
        hhead_bzero(stmt);
        con->env = nullptr;
    }
    buf->reply = nullptr;
    buf->reply_len = 0;
    msgbuf_free_tail(buf.get());
    fuzz_stmt_close(&fs);
    return 0;
}
