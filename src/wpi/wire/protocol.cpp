// The protocol table (see protocol.h). A check that takes other arguments
// than the connection and the buffer is reached through an adapter of the
// table's form; a code the table does not hold is not checked.
#include "wpi/wire/protocol.h"

#include <algorithm>
#include <iterator>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/reply_walk.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/wire/special_check.h"
#include "wpi/wire/xchg.h"

namespace
{

// The check that every entry made by simple() gets: the connection is unused, and the reply is
// validated only as a plain reply over the bytes actually received.
int32_t simple_reply(const wpi_con *, const msgbuf *buf)
{
    return wpi_validate_nsimple(buf->reply, buf->reply_len);
}

// Adapts a check that needs only the buffer to the table's (connection, buffer) form; the check is
// a template argument, so each use is a distinct plain function whose address fits in the
// constexpr table.
template <int32_t (*Check)(const msgbuf *)> int32_t of_buf(const wpi_con *, const msgbuf *buf)
{
    return Check(buf);
}

// Adapts a check that reads the connection's conversion settings rather than the whole connection.
template <int32_t (*Check)(const wpi_cnvt_info *, const msgbuf *)>
int32_t of_cnvt(const wpi_con *con, const msgbuf *buf)
{
    return Check(&con->cnvt_info, buf);
}

// Adapts a check that takes the raw reply bytes and their received count instead of the buffer.
template <int32_t (*Check)(const wpi_con *, const uint8_t *, uint32_t)>
int32_t of_bytes(const wpi_con *con, const msgbuf *buf)
{
    return Check(con, buf->reply, buf->reply_len);
}

// The entry of a command whose reply carries nothing but a possible error
// block.
constexpr wpi_proto_entry simple(int16_t code, const char *build, const char *read)
{
    // Build and read names may be null, as in the cursor-name entry, while the check is still
    // simple_reply.
    return {code, build, simple_reply, read};
}

// Entries must stay in strictly rising command-code order, because lookup bisects the table and
// the static_assert below rejects misordered or repeated codes at compile time. Several codes may
// share one check, as the execute variants share wpi_validate_exec.
constexpr wpi_proto_entry kTable[] = {
    {CMD_LOGIN, "wpi_req_login",
     [](const wpi_con *con, const msgbuf *buf) {
         // A sealed reply is checked by the login once unsealed.
         if (con->ukey_kind == 2 &&
             static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE)) >= 0)
             return WPI_CODE_OK;
         // With key kind 2, a reply whose return code is negative still reaches this check, as
         // every reply does under any other key kind.
         return wpi_validate_login(con, buf->reply, buf->reply_len);
     },
     "wpi_resp_login"},
    simple(CMD_STMT_ALLOCATE, "wpi_req_alloc_stmt", "wpi_resp_alloc_stmt"),
    {CMD_PREPARE, "wpi_req_prepare",
     [](const wpi_con *con, const msgbuf *buf) {
         // With its execute flag a prepare is answered as an execute.
         if (buf->send_inline[PREP_REQ_DIRECT] == 1)
             return wpi_validate_exec(con, buf);
         // Without the execute flag, only the descriptor sections of a plain prepare reply are
         // walked.
         return wpi_validate_prepare(con, buf);
     },
     "wpi_resp_prepare"},
    {CMD_EXECUTE, "wpi_req_exec", wpi_validate_exec, "wpi_resp_exec"},
    {CMD_FETCH, "wpi_req_fetch", wpi_validate_fetch, "wpi_resp_fetch"},
    simple(CMD_COMMIT, "wpi_req_nsimple", "wpi_resp_commit"),
    simple(CMD_ROLLBACK, "wpi_req_nsimple", "wpi_resp_rollback"),
    {CMD_EXECUTE2, "wpi_req_exec", wpi_validate_exec, "wpi_resp_exec"},
    simple(CMD_PUT_DATA, "wpi_req_put_data", "wpi_resp_nsimple"),
    {CMD_GET_DATA, "wpi_req_get_data", of_buf<wpi_validate_get_data>, "wpi_resp_get_data"},
    simple(CMD_CLOSE_STMT, "wpi_req_nsimple", "wpi_resp_nsimple"),
    {CMD_EXPLAIN, "wpi_req_nsimple", of_buf<wpi_validate_explain>, "wpi_resp_get_explain"},
    {CMD_CHECK_TAB_FAST_INS, "wpi_req_nsimple", of_buf<wpi_validate_check_tab_fast_ins>,
     "wpi_resp_check_tab_fast_ins"},
    {CMD_GET_DATA_ARR, "wpi_req_get_data_arr", of_buf<wpi_validate_get_data_arr>,
     "wpi_resp_get_data_arr"},
    simple(CMD_CHANGE_PWD_CRYPTO, "wpi_req_passwd_chg", "wpi_resp_nsimple_for_qx"),
    {CMD_PUT_DATA2, "wpi_req_put_data2", of_buf<wpi_validate_put_data2>, "wpi_resp_put_data2"},
    simple(CMD_CURSOR_SET_NAME, nullptr, nullptr),
    {CMD_GET_LOB_LEN, "wpi_req_get_lob_len", wpi_validate_get_lob_len, "wpi_resp_get_lob_len"},
    {CMD_SET_LOB_DATA, "wpi_req_lob_write", wpi_validate_lob_write, "wpi_resp_lob_write"},
    {CMD_LOB_TRUNCATE, "wpi_req_lob_trunc", wpi_validate_lob_trunc, "wpi_resp_lob_trunc"},
    {CMD_GET_LOB_DATA, "wpi_req_read_lob", wpi_validate_lob_read, "wpi_resp_read_lob"},
    {CMD_MORE_RESULT, "wpi_req_more_result", wpi_validate_more_result, "wpi_resp_more_result"},
    simple(CMD_SET_ISO_LEVEL, "wpi_req_sessiso", "wpi_resp_nsimple"),
    {CMD_FLDR_GET_TABLE_INFO, "wpi_fldr_get_table_info", of_cnvt<wpi_validate_fldr_get_tab_info>,
     "wpi_resp_fldr_tab_info_body"},
    simple(CMD_FLDR_INSERT, "wpi_fldr_insert", "wpi_resp_nsimple"),
    simple(CMD_FLDR_CLR, "wpi_fldr_clear", "wpi_resp_nsimple"),
    simple(CMD_FREE_LOB_DATA, "wpi_req_clear_blob", "wpi_resp_nsimple"),
    {CMD_XA, "xa_low", of_buf<wpi_validate_xa>, "wpi_resp_xa"},
    {CMD_FLDR_SEND_LOB, "wpi_fldr_put_lob", of_buf<wpi_validate_fldr_lob_put>, "wpi_resp_nsimple"},
    {CMD_FLDR_SEND_LOB2, "wpi_fldr_put_lob", of_buf<wpi_validate_fldr_lob_put>, "wpi_resp_nsimple"},
    simple(CMD_FLDR_INTERVAL, "wpi_fldr_interval", "wpi_resp_nsimple"),
    {CMD_REMOTE_IO, "wpi_rio", of_buf<wpi_validate_rio>, "resp_rio"},
    {CMD_TABLE_TS, "wpi_req_table_ts", of_buf<wpi_validate_table_ts>, "wpi_resp_table_ts"},
    {CMD_FLD_ENC_KEY, "wpi_fe_get_feck", of_buf<wpi_validate_fe_get_feck>, "wpi_fenc_read_feck"},
    simple(CMD_BUILD_PLAN, "wpi_req_pre_exec", "wpi_resp_nsimple"),
    {CMD_PREPARE_EXEC, "wpi_req_prepare_opt_exec", wpi_validate_exec, "wpi_resp_exec"},
    simple(CMD_FLDR_SET2, "wpi_fldr_set", "wpi_resp_fldr_set"),
    simple(CMD_FLDR_GET_TABLE_MPP_INFO, "wpi_fldr_get_mpp_info", "wpi_fldr_get_mpp_info"),
    simple(CMD_FLDR_REFRESH_IDENT, "wpi_fldr_fresh_identity", "wpi_resp_nsimple"),
    simple(CMD_FLDR_SET_HUGE_SUB, "wpi_fldr_set_huge_sub", "wpi_resp_nsimple"),
    {CMD_FLDR_COL_INFO, "wpi_fldr_get_col_info", of_cnvt<wpi_validate_fldr_get_col_info>,
     "wpi_resp_fldr_col_info_body"},
    simple(CMD_FLDR_GET_INDEX_INFO, "wpi_fldr_get_index_info", "wpi_fldr_get_index_info"),
    simple(CMD_SET_SUBSCRIBE_LOG, "wpi_set_subscribe_log", "wpi_resp_nsimple"),
    simple(CMD_CLEAR_SUBSCRIBE, "wpi_clear_subscribe_log", "wpi_resp_nsimple"),
    simple(CMD_GET_SUBSCRIBE_ORDERLY, "get_entry", "wpi_resp_subscribe_entry"),
    simple(CMD_GET_SUBSCRIBE_SINGLELY, "get_entry", "wpi_resp_subscribe_entry"),
    {CMD_STARTUP, "wpi_req_startup", of_bytes<wpi_validate_startup>, "wpi_resp_startup"},
    simple(CMD_DBLINK_TAB_DESC, "link_call", "link_call"),
    simple(CMD_DBLINK_PROC_DESC, "link_call", "link_call"),
};

// Uses >= so that both a descending pair and a duplicate code fail. A table of zero or one entry
// counts as rising, because the loop starts at 1.
constexpr bool rising(const wpi_proto_entry *t, size_t n)
{
    for (size_t i = 1; i < n; i++)
        if (t[i - 1].code >= t[i].code)
            return false;
    return true;
}
static_assert(rising(kTable, std::size(kTable)), "the table is looked up by halves");

} // namespace

// std::lower_bound returns the first entry whose code is not below the requested one. If that
// entry's code differs, the code is missing from the table and the result is null. For example, a
// code lying between two table codes lands on the higher entry and yields null, and a code above
// every entry lands on end and also yields null.
const wpi_proto_entry *wpi_proto_entry_of(int16_t code)
{
    const auto *end = std::end(kTable);
    const auto *e =
        std::lower_bound(std::begin(kTable), end, code,
                         [](const wpi_proto_entry &a, int16_t c) { return a.code < c; });
    return e != end && e->code == code ? e : nullptr;
}
