// Generated statements of positioned changes and bulk operations (see
// wv_peer_setpos.h).
#include "wv_peer_setpos.h"

#include <string.h>

#include <map>
#include <optional>

#include "base/codec.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wv_peer_dae.h"
#include "wv_peer_stmt.h"

namespace wvpeer
{

namespace
{

// Statement kinds of the replies.
constexpr uint16_t kQuery = 160;
// Kinds 157 to 159 are plain changes. 200 and 201 are the ones with WHERE CURRENT OF.
constexpr uint16_t kInsert = 157;
constexpr uint16_t kDelete = 158;
constexpr uint16_t kUpdate = 159;
constexpr uint16_t kUpdateCurrent = 200;
constexpr uint16_t kDeleteCurrent = 201;

// All of it is guarded by mu. The log has its own lock so that tests can read it meanwhile.
struct State {
    SetPosScript script;
    std::shared_ptr<SetPosLog> log;
    std::mutex mu;
    std::vector<DescRec> cols;
    Reply query;
    // Statement texts keyed by connection and statement id. The same id on two connections stays
    // separate.
    std::map<std::pair<uint32_t, int32_t>, std::string> prepared;
    std::map<uint32_t, int32_t> query_stmt; // per connection: the statement of the query
    // Positioned statements told 107, whose next execute is the positioned
    // one: the parameters their first execute carried.
    std::map<std::pair<uint32_t, int32_t>, std::optional<std::pair<Bytes, Bytes>>> awaiting;
};

void put32(Bytes &b, uint32_t v)
{
    uint8_t t[4];
    wv::store_le32(t, v);
    b.insert(b.end(), t, t + 4);
}

void write(msgbuf *m, const Bytes &b)
{
    if (!b.empty())
        msgbuf_write(m, b.data(), static_cast<uint32_t>(b.size()));
}

void error(ReplyCtx &c, int32_t code, const std::string &text)
{
    // Twelve zero bytes, then a u32 length and the text, and the connection's return is set to
    // code.
    Bytes b(12, 0);
    put32(b, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    write(c.out, b);
    c.conn.ret_code = code;
}

bool starts(const std::string &s, const char *p)
{
    // A text shorter than the prefix compares unequal, so it does not match.
    return s.compare(0, strlen(p), p) == 0;
}

bool positioned(const std::string &sql)
{
    return sql.find(" WHERE CURRENT OF ") != std::string::npos;
}

uint16_t kind_of(const std::string &sql)
{
    if (starts(sql, "INSERT"))
        return kInsert;
    if (starts(sql, "UPDATE"))
        return positioned(sql) ? kUpdateCurrent : kUpdate;
    // Any text that is not an INSERT or UPDATE counts as a delete. "UPDATE T SET A=? WHERE CURRENT
    // OF C" gives 200.
    return positioned(sql) ? kDeleteCurrent : kDelete;
}

// The markers of a generated text, outside quoted identifiers; the one
// after ROWID= is the ROWID, the k-th other one the k-th column named after
// the schema and the table.
std::vector<DescRec> params_of(const std::string &sql, const std::vector<SetPosCol> &cols)
{
    std::vector<DescRec> out;
    std::vector<std::string> names;
    std::string name;
    bool quoted = false;
    size_t marks = 0;
    for (size_t i = 0; i < sql.size(); i++) {
        if (sql[i] == '"') {
            // Inside a quoted identifier a doubled quote stands for one quote character. A '?'
            // there is part of the name, not a marker.
            if (quoted && i + 1 < sql.size() && sql[i + 1] == '"') {
                name += '"';
                i++;
            } else {
                if (quoted)
                    names.push_back(name);
                name.clear();
                quoted = !quoted;
            }
            continue;
        }
        if (quoted) {
            name += sql[i];
            continue;
        }
        if (sql[i] != '?')
            continue;
        DescRec p;
        // The marker right after "ROWID=" is typed 28 with precision 12, and it does not count
        // among the column markers.
        if (i >= 6 && sql.compare(i - 6, 6, "ROWID=") == 0) {
            p.type = 28;
            p.prec = 12;
        } else {
            p.type = 2; // VARCHAR: every C type converts to it
            p.prec = 200;
            // Only identifiers quoted before the marker are in names. For UPDATE "DEMO"."STAFF"
            // SET "NAME"=?,"AGE"=? WHERE ROWID=?, the first ? matches names[2] (NAME), the second
            // names[3] (AGE), and the last is the ROWID.
            const size_t at = 2 + marks++;
            for (const SetPosCol &c : cols)
                if (at < names.size() && c.name == names[at] && c.fe_key != 0) {
                    p.flags = DESC_FLAG_FE_PARAM | DESC_FLAG_FE_INFO;
                    p.fe_key = c.fe_key;
                    p.fe_text = c.fe_mkey;
                }
        }
        out.push_back(p);
    }
    return out;
}

std::string text_of(const Bytes &body)
{
    // The text ends at the first NUL. With no NUL, the whole body is the text.
    const void *z = memchr(body.data(), 0, body.size());
    const size_t n =
        z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - body.data()) : body.size();
    return std::string(reinterpret_cast<const char *>(body.data()), n);
}

void fields(msgbuf *m, const std::vector<HeaderField> &fs)
{
    for (const HeaderField &f : fs) {
        uint8_t *p = m->send_inline + f.offset;
        if (f.width == 2)
            wv::store_le16(p, static_cast<uint16_t>(f.value));
        else if (f.width == 4)
            wv::store_le32(p, static_cast<uint32_t>(f.value));
        else if (f.width == 8)
            wv::store_le64(p, static_cast<uint64_t>(f.value));
        else
            *p = static_cast<uint8_t>(f.value);
    }
}

void query_answer(ReplyCtx &c, State &s, int32_t id)
{
    // Remembering the query's statement per connection lets a later positioned change be sent back
    // to that cursor.
    s.query_stmt[c.conn.id] = id;
    wv::store_le16(c.out->send_inline + 20, kQuery);
    write(c.out, s.query.body);
    fields(c.out, s.query.fields);
}

// An execution of a generated text: the positioned ones first hear 107.
void dml_answer(ReplyCtx &c, State &s, const std::string &sql, int32_t id)
{
    const uint16_t kind = kind_of(sql);
    wv::store_le16(c.out->send_inline + 20, kind);
    // The cursor row comes from request header offset 32 as a 64-bit value.
    const int64_t row = static_cast<int64_t>(wv::load_le64(c.req.header.data() + 32));
    Bytes params = c.req.body;
    Bytes header = c.req.header;
    if (positioned(sql)) {
        std::optional<std::pair<Bytes, Bytes>> &told = s.awaiting[{c.conn.id, id}];
        auto q = s.query_stmt.find(c.conn.id);
        // The first execute of a positioned statement on a connection with a known query is stored
        // and answered with 107, with the query's statement id at header 0. No scripted answer is
        // used and nothing is logged.
        if (!told && q != s.query_stmt.end()) {
            // The statement works on the query's cursor: the client sends
            // the execute again with the cursor's row.
            told = std::make_pair(c.req.header, c.req.body);
            wv::store_le32(c.out->send_inline, static_cast<uint32_t>(q->second));
            c.conn.ret_code = 107;
            return;
        }
        // The second execute is logged with the first one's header and parameters, but with its
        // own row. reset then lets the next pair repeat the exchange.
        if (told) {
            header = told->first;
            params = told->second;
        }
        told.reset();
    }
    int32_t answer = 0;
    // Scripted answers are used up in order, one per logged execute. When they run out, the answer
    // is 0.
    if (!s.script.answers.empty()) {
        answer = s.script.answers.front();
        s.script.answers.pop_front();
    }
    {
        std::lock_guard<std::mutex> g(s.log->mu);
        s.log->execs.push_back({sql, row, params, answer, header});
    }
    if (answer < 0) {
        error(c, answer, "scripted row failure");
        return;
    }
    // A successful change reports one row at header offset 24.
    wv::store_le64(c.out->send_inline + 24, 1);
    // Inserts and updates tell the row id of the row they wrote.
    if (kind == kUpdateCurrent || kind == kUpdate || kind == kInsert)
        write(c.out, row_id(static_cast<size_t>(row)));
}

} // namespace

std::shared_ptr<SetPosLog> serve_setpos(Peer &peer, SetPosScript script)
{
    auto s = std::make_shared<State>();
    s->log = std::make_shared<SetPosLog>();
    std::vector<Col> cols;
    for (size_t j = 0; j < script.cols.size(); j++) {
        const SetPosCol &sc = script.cols[j];
        // VARCHAR columns are 64 long. The descriptor precision is 64 for VARCHAR, 8 for Big and 4
        // for every other kind.
        Col col{sc.name, sc.kind, sc.kind == Kind::Vch ? 64u : 0u, 0};
        cols.push_back(col);
        DescRec d;
        d.type = type_code(sc.kind);
        d.prec = sc.kind == Kind::Vch ? 64 : sc.kind == Kind::Big ? 8 : 4;
        d.name = sc.name;
        auto own = [j](const std::vector<std::optional<std::string>> &v, const std::string &all) {
            // A column's own table or schema, where one is given, replaces the script-wide one.
            return j < v.size() && v[j] ? *v[j] : all;
        };
        d.name3 = own(script.col_tables, script.table);
        d.name4 = own(script.col_schemas, script.schema);
        d.flags = sc.auto_incr ? DESC_FLAG_COL_PROP : 0;
        if (sc.fe_key != 0) {
            d.flags |= DESC_FLAG_FE_INFO;
            d.fe_key = sc.fe_key;
            d.fe_text = sc.fe_mkey;
        }
        s->cols.push_back(d);
    }
    std::vector<Bytes> rows;
    for (size_t r = 0; r < script.rows.size(); r++)
        rows.push_back(block_row(cols, script.rows[r], r));
    // The query's whole reply is built once and reused for every execute.
    s->query = query_reply(s->cols, rows, static_cast<int64_t>(rows.size()));
    // The script is moved only after its columns and rows have been read above. From here on it is
    // read through s->script.
    s->script = std::move(script);

    auto prepare = [s](ReplyCtx &c) {
        std::lock_guard<std::mutex> g(s->mu);
        const std::string sql = text_of(c.req.body);
        const int32_t id = static_cast<int32_t>(wv::load_le32(c.req.header.data()));
        s->prepared[{c.conn.id, id}] = sql;
        // The same handler serves both commands. A plain prepare with header byte 21 set to 1 also
        // executes.
        const bool exec = c.req.code == CMD_PREPARE_EXEC || c.req.header[21] == 1;
        if (sql == s->script.query) {
            if (exec) {
                query_answer(c, *s, id);
                return;
            }
            // A prepare alone (a field-encryption connection's execute-direct)
            // is told the columns; the execute follows.
            uint8_t *h = c.out->send_inline;
            // The reply gives the statement id, the query kind, no parameters and one descriptor
            // per column.
            wv::store_le32(h, static_cast<uint32_t>(id));
            wv::store_le16(h + 20, kQuery);
            wv::store_le16(h + 22, 0);
            wv::store_le16(h + 24, static_cast<uint16_t>(s->cols.size()));
            for (const DescRec &col : s->cols)
                write(c.out, desc_rec_bytes(col, true));
            return;
        }
        {
            std::lock_guard<std::mutex> lg(s->log->mu);
            // Every non-query text is logged as prepared, even when it is executed at once.
            s->log->prepared.push_back(sql);
        }
        if (exec) {
            dml_answer(c, *s, sql, id);
            return;
        }
        const std::vector<DescRec> params = params_of(sql, s->script.cols);
        uint8_t *h = c.out->send_inline;
        wv::store_le32(h, static_cast<uint32_t>(id));
        wv::store_le16(h + 20, kind_of(sql));
        // A prepare alone of a change describes its markers: as many parameters as params_of
        // found, and no columns.
        wv::store_le16(h + 22, static_cast<uint16_t>(params.size()));
        wv::store_le16(h + 24, 0);
        for (const DescRec &p : params)
            write(c.out, desc_rec_bytes(p, false));
    };
    Handler exec = [s](ReplyCtx &c) {
        std::lock_guard<std::mutex> g(s->mu);
        const int32_t id = static_cast<int32_t>(wv::load_le32(c.req.header.data()));
        auto p = s->prepared.find({c.conn.id, id});
        // Executing an id that was never prepared on this connection gets -2106.
        if (p == s->prepared.end()) {
            error(c, -2106, "statement not prepared");
            return;
        }
        if (p->second == s->script.query) {
            query_answer(c, *s, id);
            return;
        }
        dml_answer(c, *s, p->second, id);
    };
    peer.handle(CMD_PREPARE, prepare);
    peer.handle(CMD_PREPARE_EXEC, prepare);
    peer.handle(CMD_EXECUTE, exec);
    peer.handle(CMD_EXECUTE2, exec);
    return s->log;
}

SetPosScript setpos_demo(const std::string &query)
{
    SetPosScript s;
    s.query = query;
    s.schema = "DEMO";
    s.table = "STAFF";
    // ID is auto-increment and given as text like the others. The six rows get ids 1 to 6.
    s.cols = {{"ID", Kind::Int, true}, {"NAME", Kind::Vch, false}, {"AGE", Kind::Int, false}};
    const char *names[] = {"Ada", "Alan", "Grace", "Edsger", "Barbara", "Donald"};
    const int ages[] = {36, 41, 85, 72, 50, 60};
    for (int r = 0; r < 6; r++)
        s.rows.push_back({std::to_string(r + 1), names[r], std::to_string(ages[r])});
    return s;
}

std::string setpos_log_text(const SetPosLog &log)
{
    // The login's own queries go the same way: only changes are shown.
    auto generated = [](const std::string &t) { return !starts(t, "SELECT"); };
    std::string out;
    for (const std::string &t : log.prepared_copy())
        if (generated(t))
            out += "prepared: " + t + "\n";
    for (const SetPosExec &e : log.execs_copy()) {
        if (!generated(e.sql))
            continue;
        out += "execute: " + e.sql + "\n";
        if (positioned(e.sql))
            out += "  on cursor row " + std::to_string(e.row + 1) + "\n";
        // The logged header and body are wrapped as an execute request so decode_param_rows can
        // read them. An execute whose parameters cannot be decoded, or that has none, shows no
        // parameter lines.
        Request req;
        req.code = CMD_EXECUTE;
        req.header = e.header;
        req.body = e.body;
        ParamRows rows;
        if (decode_param_rows(req, &rows) && !rows.params.empty()) {
            const std::string text = param_rows_text(rows);
            // Each line of the parameter text is indented by two spaces. A trailing newline adds
            // no empty line.
            for (size_t a = 0, b; a < text.size(); a = b + 1) {
                b = text.find('\n', a);
                if (b == std::string::npos)
                    b = text.size();
                out += "  " + text.substr(a, b - a) + "\n";
            }
        }
        if (e.answer < 0)
            out += "  answered " + std::to_string(e.answer) + "\n";
    }
    return out;
}

} // namespace wvpeer
