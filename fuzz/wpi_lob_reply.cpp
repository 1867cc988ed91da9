// Fuzz target of the LOB, BFILE, get-data and put-data replies: each checked
// as the round trip checks it and then read by its reader whatever the
// check said, since the readers bound every read themselves.
// Input: a byte of context (bits 0-2 the reply: LOB length, LOB piece,
// BFILE piece, write, truncate, column data, many-row data, put-data head;
// bit 3 the wide flag; bit 4 a small caller's buffer; bit 5: the bytes
// are a LOB locator form instead, in row when bit 0 is set, with table
// information when bit 4 is, at protocol level 8 when bit 3 is), then the
// reply (header included).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi_reply_fuzz.h"
#include "wpi/wire/conn_int.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_mem_track.h"

namespace
{

// Maps the low three bits of the context byte to the command whose check runs. The LOB piece and
// the BFILE piece share CMD_GET_LOB_DATA and differ only in the request byte set below. For
// example, context 0x02 gives kind 2, which is the BFILE piece.
const int16_t kCmds[] = {CMD_GET_LOB_LEN,  CMD_GET_LOB_DATA, CMD_GET_LOB_DATA, CMD_SET_LOB_DATA,
                         CMD_LOB_TRUNCATE, CMD_GET_DATA,     CMD_GET_DATA_ARR, CMD_PUT_DATA2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A function-local static, so wpi_init runs once per process. The `|| true` keeps `ready` true
    // whatever wpi_init returns.
    static bool ready = wpi_init() == 70000 || true;
    (void)ready;
    // An empty input has no context byte, so it is passed over, as is a reply larger than 1 MiB.
    if (size < 1 || size - 1 > (1u << 20))
        return 0;
    // calloc leaves every field not set below at zero. If any allocation fails, all five are freed
    // (free of a null pointer does nothing) and the input is skipped.
    auto *con = static_cast<wpi_con *>(calloc(1, sizeof(wpi_con)));
    auto *blk = static_cast<con_svr_info *>(calloc(1, sizeof(con_svr_info)));
    auto *stmt = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
    auto *lob = static_cast<wpi_lob *>(calloc(1, sizeof(wpi_lob)));
    auto *bfile = static_cast<wpi_bfile *>(calloc(1, sizeof(wpi_bfile)));
    if (con == nullptr || blk == nullptr || stmt == nullptr || lob == nullptr || bfile == nullptr) {
        free(con);
        free(blk);
        free(stmt);
        free(lob);
        free(bfile);
        return 0;
    }
    // Three bits give 0 to 7, which always indexes one of kCmds's eight entries.
    const uint32_t kind = data[0] & 7;
    const bool small = (data[0] & 16) != 0;
    con->svr = blk;
    con->language = 1;
    con->local_code = 1;
    con->cnvt_info.local_code = 1;
    con->cnvt_info.svr_code = 1;
    con->msg_chk = 1;
    con->msg_version = 12;
    blk->key.wide_lob = (data[0] >> 3) & 1;
    blk->key.lob_locator = 1;
    wpi_init_lob(con, lob);
    lob->svr_sel = 0;
    // The marks 5 and 3 let the LOB piece case test that a failed read leaves resume and inrow_len
    // untouched.
    lob->resume = 5;
    lob->info.inrow_len = 3;
    wpi_init_bfile(con, bfile);
    stmt->con = con;
    wpi_init_diag(&stmt->diag, 3, stmt);

    const std::unique_ptr<msgbuf> buf = fuzz_msgbuf(nullptr);
    // Sets the request's command-fields byte to 1 only for the BFILE piece. This is what tells
    // kind 2 apart from kind 1 under the shared command.
    buf->send_inline[MSG_HDR_CMD_FIELDS] = kind == 2 ? 1 : 0;
    const uint32_t len = static_cast<uint32_t>(size - 1);
    const std::unique_ptr<uint8_t[]> reply = fuzz_reply(buf.get(), data + 1, len);

    // The locator readers work on a copy of lob->info, so the readers below still see the values
    // set above. The protocol level is put back to 12 afterwards. For example, context 0x39 reads
    // the in-row form, with table information, at level 8.
    if ((data[0] & 32) != 0) {
        con->msg_version = (data[0] & 8) != 0 ? 8 : 12;
        const int32_t table = small ? 1 : 0;
        wpi_lob_info info = lob->info;
        int32_t f;
        if ((data[0] & 1) != 0) {
            uint32_t form = 0;
            f = wpi_read_inrow_lob_info(con, &info, reply.get(), len, table, &form);
            if (f == 0)
                FUZZ_CHECK(form <= len, "form of %u in %u bytes", form, len);
        } else {
            f = wpi_read_outrow_lob_info(con, &info, reply.get(), len, table);
        }
        FUZZ_CHECK(f == 0 || f == WPI_ERR_INVALID_MSG, "form %d", f);
        // A form counts as decoded only when its reader succeeded; a refused form must leave the
        // flag at zero.
        FUZZ_CHECK(f == 0 ? info.decoded == 1 : info.decoded == 0, "decoded %u on %d", info.decoded,
                   f);
        con->msg_version = 12;
    }

    // The check's verdict is only tested for its range; each reader runs on the same bytes
    // whatever the check said.
    const int32_t v = wpi_msg_validate(kCmds[kind], buf.get(), con);
    FUZZ_CHECK(v == 70000 || v == WPI_ERR_INVALID_MSG, "check %d", v);
    // A 7-byte destination makes the BFILE and column-data readers meet their capacity bound;
    // otherwise they get a full piece.
    const uint32_t cap = small ? 7 : WPI_LOB_PIECE_MAX;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap]);
    int32_t r = 0;
    switch (kind) {
    case 0:
        r = wpi_resp_get_lob_len(lob, buf.get());
        break;
    case 1: {
        int32_t count = 0;
        r = wpi_resp_read_lob(lob, buf.get(), &count);
        FUZZ_CHECK(lob->info.inrow_len <= WPI_LOB_PIECE_MAX, "piece of %u", lob->info.inrow_len);
        if (r != 0)
            FUZZ_CHECK(lob->info.inrow_len == 3 && lob->resume == 5, "changed on %d", r);
        break;
    }
    case 2: {
        uint32_t a = 0, b = 0;
        uint8_t end = 0;
        r = wpi_resp_read_bfile(bfile, buf.get(), dst.get(), cap, &a, &b, &end);
        if (r == 0)
            FUZZ_CHECK(a <= cap && b <= cap, "piece of %u into %u", a, cap);
        break;
    }
    case 3: {
        uint32_t written = 0;
        r = wpi_resp_lob_write(lob, buf.get(), &written);
        break;
    }
    case 4: {
        int64_t n = 0;
        r = wpi_resp_lob_trunc(lob, buf.get(), &n);
        break;
    }
    case 5: {
        wpi_lob_info info = lob->info;
        uint32_t n = 0;
        r = wpi_resp_get_data(&stmt->diag, &info, buf.get(), dst.get(), cap, &n, &con->cnvt_info);
        if (r == 0)
            FUZZ_CHECK(n <= cap, "column data of %u into %u", n, cap);
        break;
    }
    case 6: {
        wpi_lob_info infos[3] = {lob->info, lob->info, lob->info};
        const wpi_lob_get_item list[3] = {
            {0, &infos[0], 0, 1}, {1, &infos[1], 1, 1}, {0, &infos[2], 2, 1}};
        wpi_lob_rs rs{};
        // With bit 4 set, only the first list item is asked for, so at most one element may come
        // back.
        const int32_t asked = small ? 1 : 3;
        r = wpi_resp_get_data_arr(buf.get(), stmt, asked, list, &rs);
        FUZZ_CHECK(rs.count <= asked, "%d elements for %d", rs.count, asked);
        if (r != 0)
            FUZZ_CHECK(rs.count == 0, "elements left on %d", r);
        uint64_t total = 0;
        for (int32_t i = 0; i < rs.count; ++i)
            total += rs.elmts[i].len;
        // Every element's bytes come from the reply, so their sum can never exceed its length; the
        // 64-bit total cannot wrap.
        FUZZ_CHECK(total <= len, "%llu bytes from a reply of %u",
                   static_cast<unsigned long long>(total), len);
        wpi_free_lob_rs(&rs);
        break;
    }
    default: {
        uint8_t head[WPI_LOB_HEAD_MAX] = {};
        r = wpi_resp_put_data2(&stmt->diag, buf.get(), &con->cnvt_info, head);
        break;
    }
    }
    // Every reader answers 0, 100 or -1, whatever the kind.
    FUZZ_CHECK(r == 0 || r == 100 || r == -1, "reader %d", r);

    // Points the reply back at the inline area before the tail is freed, since the fuzz block
    // belongs to `reply` and is released by it.
    buf->reply = buf->recv_inline;
    msgbuf_free_tail(buf.get());
    wpi_deinit_diag(&stmt->diag);
    wpi_deinit_diag(&lob->diag);
    wpi_deinit_diag(&bfile->diag);
    // The three diagnostic areas are deinitialized first, because freeing the records would lose
    // them.
    free(con);
    free(blk);
    free(stmt);
    free(lob);
    free(bfile);
    return 0;
}
