// Statement results scripted by SQL text (see wv_peer_stmt.h).
#include "wv_peer_stmt.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <condition_variable>
#include <mutex>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace wvpeer
{

namespace
{

// Little-endian appenders used to build descriptor and row records byte by byte.
void put16(Bytes &b, uint16_t v)
{
    uint8_t t[2];
    wv::store_le16(t, v);
    b.insert(b.end(), t, t + 2);
}
void put32(Bytes &b, uint32_t v)
{
    uint8_t t[4];
    wv::store_le32(t, v);
    b.insert(b.end(), t, t + 4);
}

// Shared by every handler through one shared_ptr; mu guards all fields, and cv serves both the
// hold count and the cancel queue. held only grows, so it counts holds since the handlers were
// installed.
struct State {
    std::mutex mu;
    std::map<std::string, SqlResult> results;
    // (connection, statement id) -> the text it was prepared with.
    std::map<std::pair<uint32_t, int32_t>, std::string> prepared;
    // Scripted failures already given, per SQL text across all connections; never reset.
    std::map<std::string, uint32_t> failed;
    // Session ids named by SP_CANCEL_SESSION_OPERATION and not yet served.
    std::vector<int64_t> cancels;
    size_t held = 0;
    std::condition_variable cv;
};

void write(msgbuf *m, const Bytes &b)
{
    if (!b.empty())
        msgbuf_write(m, b.data(), static_cast<uint32_t>(b.size()));
}

// Overwrites header bytes at each offset after the body is written, so these values win over
// anything written before; any width other than 1, 2 or 4 writes 8 bytes.
void fields(msgbuf *m, const std::vector<HeaderField> &fs)
{
    for (const HeaderField &f : fs) {
        uint8_t *p = m->send_inline + f.offset;
        switch (f.width) {
        case 1:
            *p = static_cast<uint8_t>(f.value);
            break;
        case 2:
            wv::store_le16(p, static_cast<uint16_t>(f.value));
            break;
        case 4:
            wv::store_le32(p, static_cast<uint32_t>(f.value));
            break;
        default:
            wv::store_le64(p, static_cast<uint64_t>(f.value));
            break;
        }
    }
}

void error(ReplyCtx &c, int32_t code, const std::string &text)
{
    // Error body: 12 zero bytes, a 32-bit text length, then the text; "abc" gives 12 zeros, 03 00
    // 00 00 and three bytes, 19 in all.
    Bytes b(12, 0);
    put32(b, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    write(c.out, b);
    c.conn.ret_code = code;
}

// The execute answer of a text: the scripted failure while it lasts.
void exec_reply(ReplyCtx &c, State &s, std::unique_lock<std::mutex> &g, const std::string &sql,
                const SqlResult &res)
{
    if (res.hold) {
        // Held until a second session cancels this one; the limit only
        // keeps a failed test from hanging the peer.
        s.held++;
        // Wakes the waiter that serve_sql returns; wait_for releases g, so a second session's
        // prepare of the cancel text can take the lock and push its id.
        s.cv.notify_all();
        bool got = s.cv.wait_for(g, std::chrono::seconds(20), [&] { return !s.cancels.empty(); });
        if (got)
            s.cancels.erase(s.cancels.begin());
        error(c, -6429, got ? "operation cancelled" : "never cancelled");
        return;
    }
    // With fail_times 2, the first two executes of the text get fail_code and the third gets the
    // scripted answer.
    if (res.fail_times != 0 && s.failed[sql] < res.fail_times) {
        s.failed[sql]++;
        error(c, res.fail_code, "scripted failure");
        return;
    }
    // Kind goes to header offset 20, then the body, then the scripted fields over the header.
    wv::store_le16(c.out->send_inline + 20, res.kind);
    write(c.out, res.exec.body);
    fields(c.out, res.exec.fields);
    c.conn.ret_code = res.exec.ret_code;
}

} // namespace

// Layout: type, prec, scale and attr as 32-bit values, 16-bit flags, six zero bytes, four 16-bit
// name lengths, then the four names.
Bytes desc_rec_bytes(const DescRec &r, bool labels)
{
    Bytes b;
    put32(b, r.type);
    put32(b, r.prec);
    put32(b, r.scale);
    put32(b, r.attr);
    put16(b, r.flags);
    put32(b, 0);
    put16(b, 0);
    const std::string *names[4] = {&r.name, &r.type_name, &r.name3, &r.name4};
    for (int i = 0; i < 4; i++)
        put16(b, i == 0 && r.name_len ? *r.name_len : static_cast<uint16_t>(names[i]->size()));
    for (const std::string *n : names)
        b.insert(b.end(), n->begin(), n->end());
    if (labels) {
        std::string l = r.label.value_or(r.name);
        put16(b, static_cast<uint16_t>(l.size()));
        b.insert(b.end(), l.begin(), l.end());
    }
    // Flag 0x2 appends table and column ids, flag 0x200 the column key and its text.
    if (r.flags & 0x2) {
        put32(b, static_cast<uint32_t>(r.table_id));
        put16(b, static_cast<uint16_t>(r.col_id));
    }
    if (r.flags & 0x200) {
        put32(b, r.fe_key);
        put16(b, static_cast<uint16_t>(r.fe_text.size()));
        b.insert(b.end(), r.fe_text.begin(), r.fe_text.end());
    }
    return b;
}

Bytes row_rec_bytes(const std::vector<std::optional<Bytes>> &fields, uint16_t level, bool length)
{
    // Two length bytes plus a row id of 8 bytes below level 9, else 12; at level 12 head is 14,
    // and with two fields the offset table ends at 18, where the first field starts.
    const size_t head = 2 + (level < 9 ? 8 : 12);
    Bytes b(2, 0);
    for (size_t i = 0; i < head - 2; i++)
        b.push_back(static_cast<uint8_t>(0xA0 + i)); // a row id
    b.resize(head + 2 * fields.size(), 0);
    for (size_t i = 0; i < fields.size(); i++) {
        if (length)
            wv::store_le16(b.data() + head + 2 * i, static_cast<uint16_t>(b.size()));
        const auto &f = fields[i];
        if (!f) {
            // Null is the length word 0xFFFE; a value of 0xFFFE bytes or more is 0xFFFF followed
            // by a 32-bit length.
            put16(b, 0xFFFE);
        } else if (f->size() >= 0xFFFE) {
            put16(b, 0xFFFF);
            put32(b, static_cast<uint32_t>(f->size()));
            b.insert(b.end(), f->begin(), f->end());
        } else {
            put16(b, static_cast<uint16_t>(f->size()));
            b.insert(b.end(), f->begin(), f->end());
        }
    }
    // Without length the first two bytes and every offset stay zero.
    if (length)
        wv::store_le16(b.data(), static_cast<uint16_t>(b.size()));
    return b;
}

Reply query_reply(const std::vector<DescRec> &cols, const std::vector<Bytes> &rows, int64_t total,
                  uint16_t level)
{
    (void)level;
    Reply r;
    for (const DescRec &c : cols) {
        Bytes d = desc_rec_bytes(c, true);
        r.body.insert(r.body.end(), d.begin(), d.end());
    }
    for (const Bytes &row : rows)
        r.body.insert(r.body.end(), row.begin(), row.end());
    // Header fields: column count at 22, total at 24, rows in this reply at 35; level plays no
    // part.
    r.fields = {{22, 2, static_cast<int64_t>(cols.size())},
                {24, 8, total},
                {35, 4, static_cast<int64_t>(rows.size())}};
    return r;
}

std::function<bool(size_t)> serve_sql(Peer &peer, std::map<std::string, SqlResult> results)
{
    auto s = std::make_shared<State>();
    s->results = std::move(results);
    // The SQL text is the body up to its first zero byte, or the whole body.
    auto text_of = [](const Bytes &body) {
        const void *z = memchr(body.data(), 0, body.size());
        size_t n =
            z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - body.data()) : body.size();
        return std::string(reinterpret_cast<const char *>(body.data()), n);
    };
    peer.handle(CMD_PREPARE, [s, text_of](ReplyCtx &c) {
        std::unique_lock<std::mutex> g(s->mu);
        std::string sql = text_of(c.req.body);
        int32_t id = static_cast<int32_t>(wv::load_le32(c.req.header.data()));
        const std::string cancel = "SP_CANCEL_SESSION_OPERATION(";
        // Any text starting with the cancel prefix queues the number after it and is answered at
        // once with kind 162 and no body; no statement is recorded for it.
        if (sql.compare(0, cancel.size(), cancel) == 0) {
            s->cancels.push_back(std::stoll(sql.substr(cancel.size())));
            s->cv.notify_all();
            wv::store_le16(c.out->send_inline + 20, 162);
            return;
        }
        auto it = s->results.find(sql);
        if (it == s->results.end()) {
            error(c, -2106, "unknown text: " + sql);
            return;
        }
        const SqlResult &res = it->second;
        // Recorded before a scripted prepare refusal, so a later execute of this id still finds
        // the text.
        s->prepared[{c.conn.id, id}] = sql;
        // Header byte 21 set to 1 asks for the execute answer in place of the prepare answer.
        if (c.req.header[21] == 1) {
            exec_reply(c, *s, g, sql, res);
            return;
        }
        if (res.prepare.ret_code < 0) {
            error(c, res.prepare.ret_code, "prepare refused");
            return;
        }
        // Reply header: the statement id echoed at 0, kind at 20, parameter and column counts at
        // 22 and 24; parameters are written without labels, columns with them.
        uint8_t *h = c.out->send_inline;
        wv::store_le32(h, static_cast<uint32_t>(id));
        wv::store_le16(h + 20, res.kind);
        wv::store_le16(h + 22, static_cast<uint16_t>(res.params.size()));
        wv::store_le16(h + 24, static_cast<uint16_t>(res.cols.size()));
        for (const DescRec &p : res.params)
            write(c.out, desc_rec_bytes(p, false));
        for (const DescRec &col : res.cols)
            write(c.out, desc_rec_bytes(col, true));
        write(c.out, res.prepare.body);
        fields(c.out, res.prepare.fields);
        c.conn.ret_code = res.prepare.ret_code;
    });
    Handler exec = [s](ReplyCtx &c) {
        std::unique_lock<std::mutex> g(s->mu);
        int32_t id = static_cast<int32_t>(wv::load_le32(c.req.header.data()));
        auto p = s->prepared.find({c.conn.id, id});
        if (p == s->prepared.end()) {
            error(c, -2106, "statement not prepared");
            return;
        }
        SqlResult &res = s->results[p->second];
        // A nonzero cursor row at header 32 answers with a copy whose exec is the positioned
        // reply; hold and scripted failures still apply, counted under the same text.
        if (res.positioned && wv::load_le64(c.req.header.data() + 32) != 0) {
            SqlResult pos = res;
            pos.exec = *res.positioned;
            exec_reply(c, *s, g, p->second, pos);
            return;
        }
        exec_reply(c, *s, g, p->second, res);
    };
    peer.handle(CMD_FETCH, [s](ReplyCtx &c) {
        std::unique_lock<std::mutex> g(s->mu);
        int32_t id = static_cast<int32_t>(wv::load_le32(c.req.header.data()));
        auto p = s->prepared.find({c.conn.id, id});
        if (p == s->prepared.end()) {
            error(c, -2106, "no cursor");
            return;
        }
        const SqlResult &res = s->results[p->second];
        // Start row at header 20 and rows wanted at 28; the total at 20 of the reply is written
        // before any check.
        uint64_t start = wv::load_le64(c.req.header.data() + 20);
        uint64_t want = wv::load_le64(c.req.header.data() + 28);
        const uint64_t per = res.item_rows > 1 ? res.item_rows : 1;
        const uint64_t all = per > 1 ? res.row_count : res.rows.size();
        uint8_t *h = c.out->send_inline;
        wv::store_le64(h + 20, all);
        if (start >= all) {
            // A start at or past the end returns -7036 with the total and no rows.
            c.conn.ret_code = -7036;
            return;
        }
        uint64_t n = std::min<uint64_t>(want, all - start);
        if (res.block_cap != 0)
            n = std::min<uint64_t>(n, res.block_cap);
        if (per > 1) {
            // Whole items from the one that starts at the row asked for.
            if (start % per != 0) {
                error(c, -2106, "fetch inside an item");
                return;
            }
            // With per 1000, all 2500, start 2000 and n 300: max(0, 1) * 1000 gives 1000, capped
            // to 500, and only entry 2 is written; n stays a row count.
            n = std::min<uint64_t>(std::max<uint64_t>(n / per, 1) * per, all - start);
            for (uint64_t e = start / per; e < (start + n + per - 1) / per; e++)
                write(c.out, res.rows[e]);
        } else {
            for (uint64_t i = 0; i < n; i++)
                write(c.out, res.rows[start + i]);
        }
        // Withholding puts INT64_MAX in place of the total while rows remain past this block.
        if (res.withhold_total && start + n < all)
            wv::store_le64(h + 20, static_cast<uint64_t>(INT64_MAX));
        wv::store_le32(h + 28, static_cast<uint32_t>(n));
    });
    peer.handle(CMD_EXECUTE, exec);
    peer.handle(CMD_EXECUTE2, exec);
    // Prepare-and-execute sends no descriptor records and takes no cancel text; it records the
    // statement id and answers as an execute.
    peer.handle(CMD_PREPARE_EXEC, [s, text_of](ReplyCtx &c) {
        std::unique_lock<std::mutex> g(s->mu);
        std::string sql = text_of(c.req.body);
        auto it = s->results.find(sql);
        if (it == s->results.end()) {
            error(c, -2106, "unknown text: " + sql);
            return;
        }
        s->prepared[{c.conn.id, static_cast<int32_t>(wv::load_le32(c.req.header.data()))}] = sql;
        exec_reply(c, *s, g, sql, it->second);
    });
    return [s](size_t n) {
        std::unique_lock<std::mutex> g(s->mu);
        // Waits up to 20 seconds for the count of holds ever entered to reach n.
        return s->cv.wait_for(g, std::chrono::seconds(20), [&] { return s->held >= n; });
    };
}

} // namespace wvpeer
