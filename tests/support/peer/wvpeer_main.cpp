// wvpeer: the test peer as a program.
//   wvpeer [--port P] [--unix PATH] [--script FILE] [--time-limit S]
//          [--account USER/PASSWORD]... [--instance NAME] [--version TEXT] [--plain] [--query
//          SQL]... [--demo SQL]... [--demo-batches SQL]... [--anchor N]
//          [--lob ID:BYTES]... [--no-log-bodies] [--insert SQL]... [--code-page N]
//          [--log-body-max N] [--bfile DIR:PATH:FILE] [--lob-query SQL]...
//          [--clob-rows N:BYTES] [--objects] [--setpos SQL]
//   wvpeer --selftest [--time-limit S]
// --demo answers the text with the demonstration table as row blocks,
// --demo-batches as packed column batches (the total told with the last
// block, three rows a fetch block). --anchor N answers "anchor" and
// "anchor_batches" with the benchmark's table of N rows in the two forms.
// --no-log-bodies keeps requests' bytes out of the log (benchmarks).
// --insert answers the text as an insert of (INT, VARCHAR(100), CLOB),
// takes LOB data put ahead of its execute, and prints the parameter rows of
// every execute when the peer stops. --code-page sets the server's code
// page (0 GB18030, 1 UTF-8, 2 EUC-KR); --log-body-max cuts logged bodies
// and keeps no put-data bytes, for benchmarks that send gigabytes.
// --bfile serves the files of PATH under directory name DIR; --lob-query
// answers the text with a row per --lob value: its id, the BLOB's locator
// and a BFILE naming DIR:FILE (NULL without --bfile). --clob-rows answers
// "select clobs" with N rows of an id and an out-of-row TEXT of BYTES
// characters, and the login announces a fetch package of 32 KB.
// --objects serves the object type, query and insert of wv_peer_obj.h.
// --setpos answers SQL with the table of setpos_demo (wv_peer_setpos.h),
// takes the texts that set position and bulk operations generate, and prints
// them and their executions when the peer stops; it serves no other text.
// With an account the peer answers startup and login (Diffie-Hellman key
// exchange, the login checked against the accounts).
// Prints "port N" (and "unix PATH") once it listens, then serves until the
// time limit (default 300 s), SIGINT or SIGTERM. --selftest runs a client
// against a peer of its own and answers 0 when every step held.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "stmt_ids.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv_peer.h"
#include "wv_peer_dae.h"
#include "wv_peer_rows.h"
#include "wv_peer_lob.h"
#include "wv_peer_obj.h"
#include "wv_peer_setpos.h"
#include "wv_peer_stmt.h"

using namespace wvpeer;

namespace
{

int usage()
{
    fprintf(stderr,
            "usage: wvpeer [--port P] [--unix PATH] [--script FILE] [--time-limit S]\n"
            "              [--account USER/PASSWORD]... [--instance NAME] [--version T] [--plain]\n"
            "              [--query SQL]... [--demo SQL]... [--demo-batches SQL]...\n"
            "              [--anchor N]\n"
            "              [--lob ID:BYTES]... [--no-log-bodies] [--insert SQL]...\n"
            "              [--code-page N] [--log-body-max N] [--bfile DIR:PATH:FILE]\n"
            "              [--lob-query SQL]... [--clob-rows N:BYTES] [--objects]\n"
            "              [--setpos SQL]\n"
            "       wvpeer --selftest [--time-limit S]\n");
    return 2;
}

struct Buf {
    msgbuf *b = new msgbuf;
    Buf() { msgbuf_init(b, MSGBUF_KIND_OTHER); }
    ~Buf()
    {
        msgbuf_free_tail(b);
        delete b;
    }
};

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "selftest: %s failed (line %d)\n", #cond, __LINE__);                   \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

int selftest()
{
    Peer peer;
    Options o;
    o.unix_socket = true;
    o.record_wire = true;
    if (!peer.start(o)) {
        fprintf(stderr, "selftest: %s\n", peer.error().c_str());
        return 1;
    }
    printf("port %u\n", static_cast<unsigned>(peer.port()));
    fflush(stdout);

    comm_port c{};
    CHECK(connect_client(&c, peer));
    Buf m;
    wpi_cnvt_info cv{};

    // A header-only command: header-only reply, return code 0.
    wpi_req_nsimple(m.b, CMD_COMMIT, nullptr);
    CHECK(exchange(&c, m.b) == 0);
    CHECK(m.b->reply_len == MSG_HDR_LEN);
    CHECK(wv::load_le32(m.b->reply + MSG_HDR_RET_CODE) == 0);

    // Statement allocation: id 1, statement byte 1.
    auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
    wpi_stmt &st = *st_owner;
    wpi_req_alloc_stmt(m.b);
    m.b->svr_sel = 0;
    CHECK(exchange(&c, m.b) == 0);
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    CHECK(wpi_resp_alloc_stmt(&st, m.b, text, &cv) == WPI_CODE_SUCCESS);
    CHECK(st.svr_stmt_id[0] == 1 && st.svr_stmt_byte == 1);

    // A scripted failure with its error block.
    Reply bad;
    bad.ret_code = -6001;
    bad.err = ErrBlock{"", "", "", "abc", false, 0, 0};
    peer.script_once(CMD_ROLLBACK, bad);
    wpi_req_nsimple(m.b, CMD_ROLLBACK, nullptr);
    CHECK(exchange(&c, m.b) == 0);
    CHECK(static_cast<int32_t>(wv::load_le32(m.b->reply + MSG_HDR_RET_CODE)) == -6001);
    CHECK(wpi_resp_get_err_msg(m.b, &cv, text) == 83 && strcmp(text, "abc") == 0);

    // An echo across a segment change of the request.
    msgbuf_reset(m.b);
    msgbuf_set_ncmd(m.b, 100);
    for (uint32_t i = 0; i < 40000; i++)
        msgbuf_write_1byte(m.b, static_cast<uint8_t>(i * 7));
    msgbuf_set_nlen(m.b);
    CHECK(exchange(&c, m.b) == 0);
    CHECK(m.b->reply_len == MSG_HDR_LEN + 40000);
    CHECK(m.b->reply[MSG_HDR_LEN + 39999] == static_cast<uint8_t>(39999 * 7));

    // CRC switched on after a reply: the next request carries no trailer,
    // its reply and every later message one.
    Reply crc;
    crc.crc_next = true;
    peer.script_once(CMD_IS_ALIVE, crc);
    wpi_req_nsimple(m.b, CMD_IS_ALIVE, nullptr);
    CHECK(exchange(&c, m.b) == 0);
    c.crc_flag = 2;
    for (int i = 0; i < 2; i++) {
        wpi_req_nsimple(m.b, CMD_COMMIT, nullptr);
        CHECK(exchange(&c, m.b) == 0);
    }
    CHECK(peer.wait_requests(7));
    std::vector<Request> log = peer.requests();
    CHECK(log.size() == 7);
    CHECK(log[5].wire.size() == MSG_HDR_LEN && log[5].reply_wire.size() == MSG_HDR_LEN + 4);
    CHECK(log[6].wire.size() == MSG_HDR_LEN + 4 && log[6].reply_wire.size() == MSG_HDR_LEN + 4);
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);

    // The unix socket, and a connection closed after one request.
    Faults f;
    f.close_after = 1;
    peer.faults_for(2, f);
    comm_port u{};
    CHECK(connect_client(&u, peer, true));
    wpi_req_nsimple(m.b, CMD_COMMIT, nullptr);
    CHECK(exchange(&u, m.b) == 0);
    wpi_req_nsimple(m.b, CMD_COMMIT, nullptr);
    CHECK(exchange(&u, m.b) != 0);
    comm_server_disconnect_port(&u);
    comm_port_deinit(nullptr, &u);
    CHECK(peer.wait_closed(2));
    peer.stop();
    printf("selftest ok\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    o.tcp = false;
    std::string script;
    long limit = 300;
    bool self = false;
    SessionScript sessions;
    bool plain = false; // no key exchange: for clients with login encryption off
    std::string instance = "WVPEER";
    std::vector<std::string> queries; // each answered with one row of one INT column
    std::vector<std::pair<std::string, Form>> demos;
    size_t anchor = 0;    // rows of the benchmark's table
    bool objects = false; // the object type, query and insert of wv_peer_obj.h
    std::string setpos;   // the query of set position and bulk operations
    auto lobs = std::make_shared<LobStore>();
    bool has_lobs = false;
    std::vector<std::string> inserts;
    std::vector<std::pair<uint64_t, size_t>> lob_ids;
    std::vector<std::string> lob_queries;
    std::string bfile_value;
    unsigned long long clob_rows = 0, clob_bytes = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has = i + 1 < argc;
        if (a == "--selftest")
            self = true;
        else if (a == "--port" && has)
            o.tcp = true, o.tcp_port = static_cast<uint16_t>(atoi(argv[++i]));
        else if (a == "--unix" && has)
            o.unix_socket = true, o.unix_path = argv[++i];
        else if (a == "--script" && has)
            script = argv[++i];
        else if (a == "--time-limit" && has)
            limit = atol(argv[++i]);
        else if (a == "--account" && has) {
            std::string v = argv[++i];
            size_t slash = v.find('/');
            if (slash == std::string::npos || slash == 0)
                return usage();
            sessions.accounts.push_back({v.substr(0, slash), v.substr(slash + 1)});
        } else if (a == "--instance" && has)
            instance = argv[++i];
        else if (a == "--plain")
            plain = true;
        else if (a == "--no-log-bodies")
            o.log_bodies = false;
        else if (a == "--version" && has)
            sessions.version = argv[++i];
        else if (a == "--query" && has)
            queries.push_back(argv[++i]);
        else if (a == "--anchor" && has)
            anchor = static_cast<size_t>(atol(argv[++i]));
        else if (a == "--insert" && has)
            inserts.push_back(argv[++i]);
        else if (a == "--code-page" && has)
            sessions.code_page = atoi(argv[++i]);
        else if (a == "--log-body-max" && has) {
            o.log_body_max = static_cast<size_t>(atol(argv[++i]));
            lobs->keep_puts = false;
        } else if (a == "--objects")
            objects = true;
        else if (a == "--setpos" && has)
            setpos = argv[++i];
        else if (a == "--demo" && has)
            demos.emplace_back(argv[++i], Form::Block);
        else if (a == "--demo-batches" && has)
            demos.emplace_back(argv[++i], Form::Batch);
        else if (a == "--lob" && has) {
            // A BLOB of that many pattern bytes under that LOB id; the login
            // then announces wide lengths and locator fields.
            unsigned long long id = 0, n = 0;
            if (sscanf(argv[++i], "%llu:%llu", &id, &n) != 2 || n > (1ULL << 31))
                return usage();
            Bytes v(n);
            for (size_t k = 0; k < v.size(); ++k)
                v[k] = static_cast<uint8_t>(k * 131 + (k >> 9));
            lobs->put(id, std::move(v), false);
            lob_ids.emplace_back(id, n);
            has_lobs = true;
        } else if (a == "--bfile" && has) {
            const std::string v = argv[++i];
            const size_t c1 = v.find(':'), c2 = v.rfind(':');
            if (c1 == std::string::npos || c2 == c1)
                return usage();
            lobs->bfile_dir(v.substr(0, c1), v.substr(c1 + 1, c2 - c1 - 1));
            bfile_value = v.substr(0, c1) + ":" + v.substr(c2 + 1) + ":0000000001";
            has_lobs = true;
        } else if (a == "--clob-rows" && has) {
            if (sscanf(argv[++i], "%llu:%llu", &clob_rows, &clob_bytes) != 2 ||
                clob_rows > 1000000 || clob_bytes > 1000000)
                return usage();
            // Every row's TEXT is its own LOB id, from 1,000,000 on.
            for (unsigned long long r = 0; r < clob_rows; ++r)
                lobs->put(1000000 + r, Bytes(clob_bytes, static_cast<uint8_t>('a' + r % 26)), true);
            has_lobs = true;
        } else if (a == "--lob-query" && has)
            lob_queries.emplace_back(argv[++i]);
        else
            return usage();
    }
    if (limit <= 0)
        return usage();
    if (self) {
        // The selftest ends by itself or is ended by the alarm's default action.
        alarm(static_cast<unsigned>(limit));
        return selftest();
    }
    if (!o.tcp && !o.unix_socket)
        return usage();
    // The one reader of the program's request log prints the executes of
    // --insert when it stops; without it nothing is kept per request.
    o.keep_log = !inserts.empty() && o.log_body_max == SIZE_MAX;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // before any thread starts
    Peer peer;
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            fprintf(stderr, "wvpeer: cannot read %s\n", script.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string why;
        if (!load_script(peer, ss.str(), &why)) {
            fprintf(stderr, "wvpeer: %s: %s\n", script.c_str(), why.c_str());
            return 1;
        }
    }
    bool crypto = false;
    if (!sessions.accounts.empty()) {
        // The session key needs the cipher catalogue.
        crypto = cyt_sys_init(nullptr) == 0;
        sessions.kx = crypto && !plain ? 1 : 0;
        sessions.login_items = login_items(instance, "");
        if (has_lobs)
            sessions.login_fields = {{43, 1, 1}, {51, 1, 1}};
        if (clob_rows != 0)
            sessions.login_fields.push_back({44, 4, 32});
        serve_sessions(peer, sessions);
    }
    if (!queries.empty() || !demos.empty() || anchor != 0 || !inserts.empty() ||
        !lob_queries.empty() || clob_rows != 0 || objects) {
        std::map<std::string, SqlResult> results;
        if (clob_rows != 0) {
            std::vector<Row> rows;
            for (unsigned long long r = 0; r < clob_rows; ++r) {
                Bytes f;
                auto put = [&](uint64_t v, int w) {
                    for (int k = 0; k < w; ++k)
                        f.push_back(static_cast<uint8_t>(v >> (8 * k)));
                };
                put(4, 1);
                put(1000000 + r, 8);
                put(0, 4);
                put(0xFFFF, 2);
                put(0xFFFF, 2);
                put(0xFFFFFFFFu, 4);
                put(1001, 4);
                put(2, 2);
                f.resize(f.size() + 12, 0);
                put(clob_bytes, 8);
                rows.push_back({std::to_string(r), std::string(f.begin(), f.end())});
            }
            QueryShape shape;
            shape.first_block = 1000;
            shape.cap = 1000;
            shape.level = sessions.level;
            results["select clobs"] =
                make_query({{"ID", Kind::Int}, {"C", Kind::Clob}}, rows, shape);
        }
        for (const std::string &text : lob_queries) {
            // The whole locator form with wide lengths (kind 4) that the
            // login's locator flag announces.
            std::vector<Row> rows;
            for (const auto &[id, n] : lob_ids) {
                Bytes f;
                auto put = [&](uint64_t v, int w) {
                    for (int k = 0; k < w; ++k)
                        f.push_back(static_cast<uint8_t>(v >> (8 * k)));
                };
                put(4, 1);
                put(id, 8);
                put(0, 4);
                put(0xFFFF, 2);
                put(0xFFFF, 2);
                put(0xFFFFFFFFu, 4);
                put(1001, 4);
                put(2, 2);
                f.resize(f.size() + 12, 0);
                put(n, 8);
                Row r = {std::to_string(id), std::string(f.begin(), f.end())};
                if (bfile_value.empty())
                    r.push_back(std::nullopt);
                else
                    r.push_back(bfile_value);
                rows.push_back(r);
            }
            QueryShape shape;
            shape.first_block = rows.size();
            shape.level = sessions.level;
            results[text] =
                make_query({{"ID", Kind::Int}, {"B", Kind::Blob}, {"F", Kind::Bfile}}, rows, shape);
        }
        if (anchor != 0) {
            // Blocks of at most 10,000 rows, as a server's package size
            // makes them; batches in items of 1,000 rows.
            const std::vector<Row> rows = anchor_rows(anchor);
            for (Form form : {Form::Block, Form::Batch}) {
                QueryShape shape;
                shape.form = form;
                shape.first_block = 1000;
                shape.cap = 10000;
                shape.item_rows = 1000;
                shape.level = sessions.level;
                results[form == Form::Block ? "anchor" : "anchor_batches"] =
                    make_query(anchor_columns(), rows, shape);
            }
        }
        for (const auto &[text, form] : demos) {
            QueryShape shape;
            shape.form = form;
            shape.first_block = 2;
            shape.withhold = true;
            shape.cap = 3;
            shape.level = sessions.level;
            results[text] = make_query(demo_columns(), demo_rows(), shape);
        }
        for (const std::string &q : queries) {
            SqlResult r;
            r.kind = 160;
            DescRec c;
            c.type = 7;
            c.prec = 4;
            c.name = "N";
            r.cols = {c};
            r.rows = {row_rec_bytes({Bytes{1, 0, 0, 0}}, sessions.level)};
            r.exec = query_reply(r.cols, r.rows, 1);
            results[q] = r;
        }
        for (const std::string &q : inserts) {
            SqlResult r;
            r.kind = 158;
            DescRec p;
            p.type = 7;
            p.prec = 4;
            DescRec v = p;
            v.type = 2;
            v.prec = 100;
            DescRec c = p;
            c.type = 19;
            c.prec = 0x7FFFFFFF;
            r.params = {p, v, c};
            r.exec.fields = {{24, 8, 1}};
            results[q] = r;
        }
        if (objects)
            add_object_results(results);
        serve_sql(peer, results);
    }
    if (!inserts.empty()) {
        peer.script(CMD_BUILD_PLAN, Reply{});
        peer.script(CMD_FREE_LOB_DATA, Reply{});
    }
    if (has_lobs || !inserts.empty())
        serve_lobs(peer, lobs);
    std::shared_ptr<SetPosLog> setpos_log;
    if (!setpos.empty())
        setpos_log = serve_setpos(peer, setpos_demo(setpos));
    if (!peer.start(o)) {
        fprintf(stderr, "wvpeer: %s\n", peer.error().c_str());
        return 1;
    }
    if (o.tcp)
        printf("port %u\n", static_cast<unsigned>(peer.port()));
    if (o.unix_socket)
        printf("unix %s\n", peer.unix_path().c_str());
    fflush(stdout);
    timespec ts{limit, 0};
    sigtimedwait(&set, nullptr, &ts);
    peer.stop();
    if (!inserts.empty() && o.log_body_max == SIZE_MAX) {
        const std::vector<Request> log = peer.requests();
        size_t n = 0;
        for (const Request &r : log) {
            if (r.code == CMD_PUT_DATA || r.code == CMD_PUT_DATA2)
                printf("put data (%d): %zu bytes\n", r.code, r.body.size());
            ParamRows rows;
            if (decode_param_rows(r, &rows))
                printf("execute %zu:\n%s", ++n, param_rows_text(rows).c_str());
        }
        fflush(stdout);
    }
    if (setpos_log != nullptr) {
        printf("%s", setpos_log_text(*setpos_log).c_str());
        fflush(stdout);
    }
    if (crypto)
        cyt_sys_destroy(nullptr);
    return 0;
}
