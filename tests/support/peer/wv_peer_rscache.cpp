// The peer's side of the client result-set cache (see wv_peer_rscache.h).
#include "wv_peer_rscache.h"

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace wvpeer
{

Bytes table_trailer(const std::vector<TableStamp> &tables)
{
    // Two bytes of count, then twelve bytes per table (a four-byte id and an eight-byte stamp), so
    // three tables give 38 bytes.
    Bytes b(2 + tables.size() * 12);
    wv::store_le16(b.data(), static_cast<uint16_t>(tables.size()));
    uint8_t *p = b.data() + 2;
    for (const TableStamp &t : tables) {
        wv::store_le32(p, static_cast<uint32_t>(t.first));
        wv::store_le64(p + 4, static_cast<uint64_t>(t.second));
        p += 12;
    }
    return b;
}

Reply with_trailer(Reply reply, const std::vector<TableStamp> &tables)
{
    // The trailer's position is taken before the trailer is appended: 64 plus the current body
    // size. A 100-byte body puts it at 164, and header 55 gets that value as a four-byte field.
    const int64_t end = 64 + static_cast<int64_t>(reply.body.size());
    const Bytes t = table_trailer(tables);
    reply.body.insert(reply.body.end(), t.begin(), t.end());
    reply.fields.push_back({55, 4, end});
    return reply;
}

std::shared_ptr<TableStamps> serve_table_ts(Peer &peer)
{
    auto s = std::make_shared<TableStamps>();
    peer.handle(CMD_TABLE_TS, [s](ReplyCtx &c) {
        std::lock_guard<std::mutex> g(s->mu);
        wv::ByteReader r(c.req.body.data(), c.req.body.size());
        // The id count is read from request header offset 20, not from the body size. Each id is
        // then read from the body as a little-endian i32.
        const uint16_t n = wv::load_le16(c.req.header.data() + 20);
        std::vector<int32_t> ids;
        for (uint16_t i = 0; i < n; i++)
            ids.push_back(r.i32le());
        // Every request's ids are recorded, including those answered with a return code.
        s->asked.push_back(ids);
        if (s->ret_code != 0) {
            Bytes err(16, 0); // four empty texts
            msgbuf_write(c.out, err.data(), static_cast<uint32_t>(err.size()));
            c.conn.ret_code = s->ret_code;
            return;
        }
        Bytes body;
        for (int32_t id : ids) {
            uint8_t b[8];
            auto it = s->stamps.find(id);
            wv::store_le64(b, static_cast<uint64_t>(it != s->stamps.end() ? it->second : 0));
            body.insert(body.end(), b, b + 8);
        }
        // cut can only shorten the body: a cut at or past the body size leaves it whole.
        if (s->cut && *s->cut < body.size())
            body.resize(*s->cut);
        // The count field says n unless count overrides it, even when cut has shortened the body.
        wv::store_le16(c.out->send_inline + 20, s->count ? *s->count : n);
        if (!body.empty())
            msgbuf_write(c.out, body.data(), static_cast<uint32_t>(body.size()));
        // Stamps are raised after the body was built, so this answer still carries the old values
        // and the next request sees each one raised by one.
        if (s->churn)
            for (auto &kv : s->stamps)
                kv.second++;
    });
    return s;
}

} // namespace wvpeer
